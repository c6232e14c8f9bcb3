// The Tavlet skeleton: what a proofing tool needs to know of a document, without the pages themselves.

#include "document/formats/band_writer.h"
#include "kelvo/print_formats.h"

#include <cstring>

namespace {

// Stores a little-endian summary of a document: a signature, the resolution, the page count, each
// page's width and height in pixels at that resolution, and three zero-terminated strings. Pages
// are loaded one at a time, only to measure them. A page 612 points wide at 300 dpi is stored as
// 2550.
void write_page_size(kx_context *ctx, kx_output *out, kx_document *doc, int number, int resolution)
{
    const kx::Ref page{ctx, kx_load_page(ctx, doc, number)};
    const kx_rect bounds = kx_bound_page(ctx, page.get());
    for (const double points : {double{bounds.x1} - bounds.x0, double{bounds.y1} - bounds.y0})
        kx_write_int32_le(ctx, out, kx::saturate<int>(points * resolution / 72));
}

} // namespace

void kx_save_tavlet(kx_context *ctx, const char *document_path, kx_document *doc, const char *filename, int resolution,
                    const char *print_profile, const char *display_profile)
{
    constexpr uint8_t magic_and_version[] = {'T', 'A', 'V', 'L', 1, 0};
    const int page_count = kx_count_pages(ctx, doc);
    // Checked before the file is opened, so an empty document does not touch an existing one.
    kx::require(ctx, page_count > 0, "Cannot write a 0 page Tavlet skeleton file");

    kx::save_file(ctx, filename, [&](kx_context *, kx_output *out) {
        kx_write_data(ctx, out, magic_and_version, sizeof magic_and_version);
        kx_write_int32_le(ctx, out, resolution);
        kx_write_int32_le(ctx, out, page_count);
        for (int number = 0; number < page_count; ++number)
            write_page_size(ctx, out, doc, number, resolution);
        // A null string is written as a lone terminator, so a reader still finds three strings in
        // order.
        for (const char *text : {document_path, print_profile, display_profile})
            kx_write_data(ctx, out, text ? text : "", text ? std::strlen(text) + 1 : 1);
    });
}
