// Finds the document writer for a format.

#include "kelvo/writer.h"

#include "document/options.h"

#include "kelvo/error.h"
#include "kelvo/print_formats.h"
#include "kelvo/strings.h"
#include "kelvo/svg.h"

#include <algorithm>
#include <cstring>

namespace {

using kx::draw_option_keys;

struct Format {
    const char *name;
    kx_document_writer *(*new_writer)(kx_context *ctx, const char *path, const char *options);
    // What the writer takes: the draw options of those that render their pages, and keys of its own.
    const kx::OptionKeys *keys[2];
};

constexpr Format formats[] = {
    {"cbz", kx_new_cbz_writer, {&draw_option_keys}},
    {"png", kx_new_png_pixmap_writer, {&draw_option_keys}},
    {"pam", kx_new_pam_pixmap_writer, {&draw_option_keys}},
    {"pnm", kx_new_pnm_pixmap_writer, {&draw_option_keys}},
    {"pgm", kx_new_pgm_pixmap_writer, {&draw_option_keys}},
    {"ppm", kx_new_ppm_pixmap_writer, {&draw_option_keys}},
    {"pbm", kx_new_pbm_pixmap_writer, {&draw_option_keys}},
    {"pkm", kx_new_pkm_pixmap_writer, {&draw_option_keys}},
    {"tga", kx_new_tga_pixmap_writer, {&draw_option_keys}},
    {"pcl", kx_new_pcl_writer, {&draw_option_keys, &kx::pcl_option_keys}},
    {"pclm", kx_new_pclm_writer, {&draw_option_keys, &kx::pclm_option_keys}},
    {"ps", kx_new_ps_writer, {&draw_option_keys}},
    {"pwg", kx_new_pwg_writer, {&draw_option_keys}},
    {"svg", kx_new_svg_writer, {&kx::svg_option_keys}},
    {"pdf", kx_new_pdf_writer, {&kx::write_option_keys}},
};

constexpr const char *text_formats[] = {"txt", "text", "html", "xhtml", "stext"};

const char *extension_of(kx_context *ctx, const char *path)
{
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot detect document format");
    return dot + 1;
}

[[noreturn]] void unknown_format(kx_context *ctx, const char *format)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "unknown output document format: %s", format);
}

const Format *find_format(const char *format)
{
    const auto *found =
        std::ranges::find_if(formats, [=](const Format &f) { return kx_strcasecmp(format, f.name) == 0; });
    return found != std::end(formats) ? found : nullptr;
}

bool is_text_format(const char *format)
{
    return std::ranges::any_of(text_formats, [=](const char *name) { return kx_strcasecmp(format, name) == 0; });
}

} // namespace

kx_document_writer *kx_new_document_writer(kx_context *ctx, const char *path, const char *format, const char *options)
{
    if (!format)
        format = extension_of(ctx, path);
    if (const Format *found = find_format(format))
        return found->new_writer(ctx, path, options);
    if (is_text_format(format))
        return kx_new_text_writer(ctx, format, path, options);
    unknown_format(ctx, format);
}

int kx_check_document_writer_options(kx_context *ctx, const char *path, const char *format, const char *options)
{
    if (!format)
        format = extension_of(ctx, path);
    if (const Format *found = find_format(format))
        return kx::warn_of_strange_options(ctx, options,
                                           {*found->keys[0], found->keys[1] ? *found->keys[1] : kx::OptionKeys{}});
    if (is_text_format(format))
        return kx::warn_of_strange_options(ctx, options, {kx::stext_option_keys});
    unknown_format(ctx, format);
}
