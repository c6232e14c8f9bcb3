#include "helpers/pdf_file.h"
#include "kelvo/pdf.h"
#include "pdf/file/page/page.h"
#include "pdf/file/syntax/lexer.h"

#include <benchmark/benchmark.h>
#include <climits>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

class Context : kx::Pinned {
public:
#ifdef __GLIBC__
    // Otherwise only the larger runs give their heap back after each iteration, and pay to have it mapped again.
    Context()
    {
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        mallopt(M_MMAP_MAX, 0);
    }
#endif

    ~Context()
    {
        kx_drop_context(ctx_);
    }
    operator kx_context *() const
    {
        return ctx_;
    }

private:
    kx_context *ctx_ = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
};

kx::Ref<kx_stream> stream_over(kx_context *ctx, const std::string &text)
{
    return {ctx, kx_open_memory(ctx, kx::as_bytes(text).data(), text.size())};
}

/// A file whose pages are all kids of the root.
std::string flat_file(int page_count)
{
    using kx::test::PdfBuilder;
    PdfBuilder file;
    std::string kids;
    for (int page = 0; page < page_count; ++page) {
        const int num = file.add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<<>>>>>>");
        kids += kx::test::ref(num) + " ";
    }
    file.set(PdfBuilder::page_tree, "<</Type/Pages/Count " + std::to_string(page_count) + "/Kids[" + kids + "]>>");
    return file.build();
}

void load_all_pages_of_a_flat_tree(benchmark::State &state)
{
    const Context ctx;
    const std::string file = flat_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const kx::Ref doc{ctx, pdf_open_document_with_stream(ctx, stream_over(ctx, file).get())};
        for (int number = 0; number < pdf_count_pages(ctx, doc.get()); ++number)
            kx_drop_page(ctx, pdf_load_page(ctx, doc.get(), number));
    }
}
BENCHMARK(load_all_pages_of_a_flat_tree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

/// As loading links does, here from the last page to the first.
void number_all_pages_of_a_flat_tree(benchmark::State &state)
{
    const Context ctx;
    const std::string file = flat_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const kx::Ref doc{ctx, pdf_open_document_with_stream(ctx, stream_over(ctx, file).get())};
        for (int number = pdf_count_pages(ctx, doc.get()) - 1; number >= 0; --number)
            pdf_lookup_page_number(ctx, doc.get(), pdf_lookup_page_obj(ctx, doc.get(), number));
    }
}
BENCHMARK(number_all_pages_of_a_flat_tree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void create_objects(benchmark::State &state)
{
    const Context ctx;
    for (auto _ : state) {
        const kx::Ref doc{ctx, pdf_create_document(ctx)};
        for (int64_t i = 0; i < state.range(0); ++i)
            pdf_drop_obj(ctx, pdf_add_new_dict(ctx, doc.get(), 0));
    }
}
BENCHMARK(create_objects)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void append_pages(benchmark::State &state)
{
    const Context ctx;
    for (auto _ : state) {
        const kx::Ref doc{ctx, pdf_create_document(ctx)};
        for (int64_t i = 0; i < state.range(0); ++i) {
            const pdf::Obj page{ctx, pdf_add_page(ctx, doc.get(), {0, 0, 612, 792}, 0, nullptr, nullptr)};
            pdf_insert_page(ctx, doc.get(), -1, page.get());
        }
    }
}
BENCHMARK(append_pages)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void lex_page_contents(benchmark::State &state)
{
    const Context ctx;
    std::string contents;
    for (int i = 0; i < 10'000; ++i)
        contents += "BT /F1 9.96 Tf 72.024 708.5 Td [(Hello) -250 (world)] TJ ET 10.5 20.25 m 300 400.125 l S\n";
    pdf::LexBuffer buf{ctx};
    for (auto _ : state) {
        const auto stream = stream_over(ctx, contents);
        while (pdf_lex(ctx, stream.get(), &buf) != PDF_TOKEN_EOF) {
        }
    }
    state.SetBytesProcessed(state.iterations() * std::ssize(contents));
}
BENCHMARK(lex_page_contents);

} // namespace
