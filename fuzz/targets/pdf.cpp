// The input is a PDF file, which is opened and shown as a viewer would.
#include "pdf_harness.h"
#include "targets.h"

#include <array>

namespace kx::fuzz {
namespace {

void read_metadata(kx_context *ctx, kx_document *doc)
{
    std::array<char, 64> text;
    for (const char *key : {KX_META_FORMAT, KX_META_ENCRYPTION, "info:Title"})
        kx_lookup_metadata(ctx, doc, key, text.data(), text.size());
}

void follow_links(kx_context *ctx, kx_document *doc, kx_page *page)
{
    const Ref links{ctx, kx_load_links(ctx, page)};
    for (const kx_link *link = links.get(); link; link = link->next) {
        kx_point target;
        kx_resolve_link(ctx, doc, link->uri, &target.x, &target.y);
    }
}

} // namespace

void targets::pdf(Bytes input)
{
    with_context([&](kx_context *ctx) {
        Choices choices{input};
        const auto doc = open_pdf(ctx, input);
        tolerate(ctx, [&] { read_metadata(ctx, doc.get()); });
        tolerate(ctx, [&] { kx_drop_outline(ctx, kx_load_outline(ctx, doc.get())); });
        for_first_pages(ctx, doc.get(), [&](pdf_page *page) {
            tolerate(ctx, [&] { follow_links(ctx, doc.get(), page); });
            tolerate(ctx, [&] { kx_drop_separations(ctx, kx_page_separations(ctx, page)); });
            view_page(ctx, page, choices);
        });
    });
}

} // namespace kx::fuzz
