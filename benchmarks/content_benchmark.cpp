/*
 * Times the interpretation of PDF content streams, one heavy in kerned text and one in small
 * paths. `interpret` repeats a line of operators and makes the context; `run_content` wraps the
 * result in a document with one font and runs it again in each iteration. Building the document
 * lies outside the timed loop.
 */
#include "kelvo/pdf.h"
#include "pdf/file/document.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

/// Runs a content stream on a device without slots, so that only the interpreter and the run processor are timed.
void run_content(benchmark::State &state, kx_context *ctx, const std::string &content)
{
    const kx::Ref doc{ctx, pdf_create_document(ctx)};
    const pdf::Obj font{ctx, pdf_add_new_dict(ctx, doc.get(), 2)};
    pdf_dict_put(ctx, font.get(), PDF_NAME(Subtype), PDF_NAME(Type1));
    pdf_dict_put_name(ctx, font.get(), PDF_NAME(BaseFont), "Times-Roman");
    const pdf::Obj resources{ctx, pdf_new_dict(ctx, doc.get(), 1)};
    // The path makes the Font dictionary on the way and files the font in it as F, the name that
    // the text benchmark selects with "/F 9.96 Tf".
    pdf_dict_putp(ctx, resources.get(), "Font/F", font.get());
    const kx::Ref data{ctx, kx_new_buffer(ctx, content.size())};
    kx_append_data(ctx, data.get(), content.data(), content.size());
    const pdf::Obj stream{ctx, pdf_add_stream(ctx, doc.get(), data.get(), nullptr, false)};

    const kx::Ref dev{ctx, kx_new_device_of_size(ctx, sizeof(kx_device))};
    for (auto _ : state) {
        // The processor is made inside the loop, so its setup and release count towards the time
        // of each run.
        const kx::Ref proc{ctx, pdf_new_run_processor(ctx, dev.get(), kx_identity, "View", nullptr, 0, nullptr)};
        pdf_process_contents(ctx, proc.get(), doc.get(), resources.get(), stream.get(), nullptr);
    }
    state.SetBytesProcessed(state.iterations() * std::ssize(content));
}

void interpret(benchmark::State &state, const char *line, int count)
{
    std::string content;
    while (count-- > 0)
        content += line;
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    // The references that `run_content` holds are released when it returns, and so before the
    // context they need is dropped.
    run_content(state, ctx, content);
    kx_drop_context(ctx);
}

BENCHMARK_CAPTURE(interpret, page_of_kerned_text,
                  "BT /F 9.96 Tf 72 700.5 Td [(The)-250(quick)-250(bro)25(wn)-250(fox)-250(jumps)-250(o)15(v)15(er)-250"
                  "(the)-250(lazy)-250(dog,)-250(and)-250(then)-250(runs)-250(a)15(w)10(ay)65(.)]TJ ET\n",
                  50);
BENCHMARK_CAPTURE(interpret, thousand_paths,
                  "q 0.2 0.4 0.6 rg 1 0 0 1 10.5 20.25 cm 0 0 m 10.5 0 l 12.25 3.5 12.25 7 10.5 10.5 c h f Q\n", 1000);

} // namespace
