/*
 * Opens a PDF file from memory and lends at most its first two pages to a visitor, releasing each
 * page when its visit returns or throws.
 */
#include "pdf_harness.h"

namespace kx::fuzz {
namespace {

constexpr int most_pages = 2;

} // namespace

Ref<pdf_document> open_pdf(kx_context *ctx, Bytes input)
{
    Ref doc{ctx, pdf_open_document_with_stream(ctx, as_stream(ctx, input).get())};
    if (pdf_needs_password(ctx, doc.get()))
        kx_throw(ctx, KX_ERROR_GENERIC, "the file needs a password");
    return doc;
}

void for_first_pages(kx_context *ctx, pdf_document *doc, FunctionRef<void(pdf_page *)> visit)
{
    const int count = std::min(pdf_count_pages(ctx, doc), most_pages);
    for (int number = 0; number < count; ++number) {
        // Loading is inside the step too, so a broken first page does not keep the second from its
        // visit.
        tolerate(ctx, [&] {
            const Ref page{ctx, pdf_load_page(ctx, doc, number)};
            visit(page.get());
        });
    }
}

} // namespace kx::fuzz
