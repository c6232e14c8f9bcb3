// The input is a PDF file, which is saved with options of every kind and opened again.
#include "pdf_harness.h"
#include "targets.h"

namespace kx::fuzz {
namespace {

pdf_write_options choose_options(Choices &choices)
{
    constexpr int garbage_levels = 5;
    pdf_write_options options{};
    options.garbage = choices.below(garbage_levels);
    options.clean = choices.flag();
    options.sanitize = choices.flag();
    options.linearize = choices.flag();
    options.decompress = choices.flag();
    options.compress = options.compress_images = options.compress_fonts = choices.flag();
    options.ascii = options.pretty = choices.flag();
    options.continue_on_error = choices.flag();
    return options;
}

void keep_first_page(kx_context *ctx, pdf_document *doc)
{
    const char *const ranges[] = {"1"};
    pdf_clean_keep_pages(ctx, doc, 1, ranges);
}

} // namespace

void targets::save(Bytes input)
{
    with_context([&](kx_context *ctx) {
        Choices choices{input};
        const auto doc = open_pdf(ctx, input);
        if (choices.below(3) == 0)
            tolerate(ctx, [&] { keep_first_page(ctx, doc.get()); });

        const pdf_write_options options = choose_options(choices);
        const Ref saved{ctx, kx_new_buffer(ctx, 0)};
        const Ref out{ctx, kx_new_output_with_buffer(ctx, saved.get())};
        pdf_write_document(ctx, doc.get(), out.get(), &options);
        kx_close_output(ctx, out.get());

        pdf_count_pages(ctx, open_pdf(ctx, {saved->data, saved->len}).get());
    });
}

} // namespace kx::fuzz
