// The document writer that saves each page as an image file of its own.

#include "document/writers/raster_writer.h"
#include "kelvo/raster_formats.h"
#include "kelvo/strings.h"

namespace {

enum Components { as_options_say = 0, gray = 1, rgb = 3, cmyk = 4 };

struct kx_pixmap_writer : kx::RasterWriter {
    kx_save_pixmap_fn *save;
    char *pattern;
};

void kx_pixmap_writer_end_page(kx_context *ctx, kx_pixmap_writer &writer, kx_pixmap *pixmap)
{
    char path[kx::max_path_size];
    kx_format_output_path(ctx, path, sizeof path, writer.pattern, writer.page_count);
    kx::call_slot(ctx, writer.save, ctx, pixmap, path);
}

void kx_pixmap_writer_drop(kx_context *ctx, kx_pixmap_writer &writer)
{
    kx_free(ctx, writer.pattern);
}

} // namespace

kx_document_writer *kx_new_pixmap_writer(kx_context *ctx, const char *path, const char *options,
                                         const char *default_path, int n, kx_save_pixmap_fn *save)
{
    const auto open = [&](kx_pixmap_writer &writer) {
        writer.pattern = kx_strdup(ctx, path ? path : default_path);
        writer.save = save;
        if (n == gray)
            writer.options.colorspace = kx_device_gray(ctx);
        else if (n == rgb)
            writer.options.colorspace = kx_device_rgb(ctx);
        else if (n == cmyk)
            writer.options.colorspace = kx_device_cmyk(ctx);
    };
    return kx::new_raster_writer<kx_pixmap_writer, kx_pixmap_writer_end_page, nullptr, kx_pixmap_writer_drop>(
        ctx, options, open);
}

kx_document_writer *kx_new_png_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.png", as_options_say, kx_save_pixmap_as_png);
}

kx_document_writer *kx_new_tga_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.tga", as_options_say, kx_save_pixmap_as_tga);
}

kx_document_writer *kx_new_pam_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.pam", as_options_say, kx_save_pixmap_as_pam);
}

kx_document_writer *kx_new_pnm_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.pnm", as_options_say, kx_save_pixmap_as_pnm);
}

kx_document_writer *kx_new_pgm_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.pgm", gray, kx_save_pixmap_as_pnm);
}

kx_document_writer *kx_new_ppm_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.ppm", rgb, kx_save_pixmap_as_pnm);
}

kx_document_writer *kx_new_pbm_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.pbm", gray, kx_save_pixmap_as_pbm);
}

kx_document_writer *kx_new_pkm_pixmap_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx_new_pixmap_writer(ctx, path, options, "out-%04d.pkm", cmyk, kx_save_pixmap_as_pkm);
}
