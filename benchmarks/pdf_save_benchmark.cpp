#include "kelvo/pdf.h"
#include "pdf/file/document.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"

#include <benchmark/benchmark.h>

namespace {

/// A document of `count` small objects held by one array, every tenth a copy of the one before it, and streams.
kx::Ref<pdf_document> many_objects(kx_context *ctx, int64_t count)
{
    kx::Ref doc{ctx, pdf_create_document(ctx)};
    const pdf::Obj all{ctx, pdf_add_new_array(ctx, doc.get(), 0)};
    pdf_dict_puts(ctx, pdf_trailer(ctx, doc.get()), "Everything", all.get());
    for (int64_t i = 0; i < count; ++i) {
        const pdf::Obj dict{ctx, pdf_new_dict(ctx, doc.get(), 2)};
        pdf_dict_put_int(ctx, dict.get(), PDF_NAME(N), i % 10 == 9 ? i - 1 : i);
        if (i % 100 == 0) {
            const kx::Ref data{ctx, kx_new_buffer(ctx, 0)};
            kx_append_printf(ctx, data.get(), "stream %d", static_cast<int>(i % 1000));
            pdf_array_push_drop(ctx, all.get(), pdf_add_stream(ctx, doc.get(), data.get(), dict.get(), 0));
        } else {
            pdf_array_push_drop(ctx, all.get(), pdf_add_object(ctx, doc.get(), dict.get()));
        }
    }
    return doc;
}

void save_with_garbage(benchmark::State &state)
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    pdf_write_options options;
    pdf_parse_write_options(ctx, &options, state.range(1) == 4 ? "garbage=4" : "");
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = many_objects(ctx, state.range(0));
        kx::Ref buffer{ctx, kx_new_buffer(ctx, 0)};
        kx::Ref out{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
        state.ResumeTiming();
        pdf_write_document(ctx, doc.get(), out.get(), &options);
        kx_close_output(ctx, out.get());
        state.PauseTiming();
        out.reset();
        buffer.reset();
        doc.reset();
        state.ResumeTiming();
    }
    kx_drop_context(ctx);
}
BENCHMARK(save_with_garbage)
    ->ArgsProduct({{10'000, 100'000}, {0, 4}})
    ->ArgNames({"objects", "garbage"})
    ->Unit(benchmark::kMillisecond);

} // namespace
