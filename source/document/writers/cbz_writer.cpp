// The document writer for comic book archives: a zip file with a PNG for each page.

#include "document/writers/raster_writer.h"
#include "kelvo/archive.h"
#include "kelvo/format.h"
#include "kelvo/raster_formats.h"
#include "runtime/archive/zip_writer.h"

namespace {

struct kx_cbz_writer : kx::RasterWriter {
    kx_zip_writer *zip;
};

void kx_cbz_end_page(kx_context *ctx, kx_cbz_writer &writer, kx_pixmap *pixmap)
{
    const kx::Ref png{ctx, kx_new_buffer_from_pixmap_as_png(ctx, pixmap, nullptr)};
    if (!png)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot write an empty page to cbz");

    char name[40];
    kx_snprintf(name, sizeof name, "p%04d.png", writer.page_count);
    kx_write_zip_entry(ctx, writer.zip, name, png.get(), 0);
}

void kx_cbz_close(kx_context *ctx, kx_cbz_writer &writer)
{
    kx_close_zip_writer(ctx, writer.zip);
}

void kx_cbz_drop(kx_context *ctx, kx_cbz_writer &writer)
{
    if (kx::last_call_failed(ctx, writer))
        kx::abandon(writer.zip);
    kx_drop_zip_writer(ctx, writer.zip);
}

} // namespace

kx_document_writer *kx_new_cbz_writer(kx_context *ctx, const char *path, const char *options)
{
    const auto open = [&](kx_cbz_writer &writer) { writer.zip = kx_new_zip_writer(ctx, path ? path : "out.cbz"); };
    return kx::new_raster_writer<kx_cbz_writer, kx_cbz_end_page, kx_cbz_close, kx_cbz_drop>(ctx, options, open);
}
