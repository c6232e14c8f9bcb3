// Finds the document writer for a format.

#include "kelvo/writer.h"

#include "kelvo/error.h"
#include "kelvo/print_formats.h"
#include "kelvo/strings.h"
#include "kelvo/svg.h"

#include <cstring>

namespace {

struct Format {
    const char *name;
    kx_document_writer *(*new_writer)(kx_context *ctx, const char *path, const char *options);
};

constexpr Format formats[] = {
    {"cbz", kx_new_cbz_writer},        {"png", kx_new_png_pixmap_writer}, {"pam", kx_new_pam_pixmap_writer},
    {"pnm", kx_new_pnm_pixmap_writer}, {"pgm", kx_new_pgm_pixmap_writer}, {"ppm", kx_new_ppm_pixmap_writer},
    {"pbm", kx_new_pbm_pixmap_writer}, {"pkm", kx_new_pkm_pixmap_writer}, {"tga", kx_new_tga_pixmap_writer},
    {"pcl", kx_new_pcl_writer},        {"pclm", kx_new_pclm_writer},      {"ps", kx_new_ps_writer},
    {"pwg", kx_new_pwg_writer},        {"svg", kx_new_svg_writer},        {"pdf", kx_new_pdf_writer},
};

constexpr const char *text_formats[] = {"txt", "text", "html", "xhtml", "stext"};

const char *extension_of(kx_context *ctx, const char *path)
{
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot detect document format");
    return dot + 1;
}

} // namespace

kx_document_writer *kx_new_document_writer(kx_context *ctx, const char *path, const char *format, const char *options)
{
    if (!format)
        format = extension_of(ctx, path);
    for (const auto &[name, new_writer] : formats) {
        if (kx_strcasecmp(format, name) == 0)
            return new_writer(ctx, path, options);
    }
    for (const char *name : text_formats) {
        if (kx_strcasecmp(format, name) == 0)
            return kx_new_text_writer(ctx, format, path, options);
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "unknown output document format: %s", format);
}
