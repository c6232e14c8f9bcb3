#include "document/refs.h"
#include "kelvo/raster_formats.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr kx_rect page_box{0, 0, 600, 800};

struct Context {
    ~Context() { kx_drop_context(ctx); }
    operator kx_context *() const { return ctx; }

    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
};

kx::Ref<kx_display_list> record_squares(kx_context *ctx, int64_t count)
{
    kx::Ref list{ctx, kx_new_display_list(ctx, page_box)};
    const kx::Ref dev{ctx, kx_new_list_device(ctx, list.get())};
    const kx::Ref square{ctx, kx_new_path(ctx)};
    kx_rectto(ctx, square.get(), 0, 0, 5, 5);
    for (int64_t i = 0; i < count; ++i) {
        const float color[] = {static_cast<float>(i / 16 % 2), 0, 0};
        const kx_matrix place = kx_translate(static_cast<float>(i % 600), static_cast<float>(i % 800));
        kx_fill_path(ctx, dev.get(), square.get(), 0, place, kx_device_rgb(ctx), color, 1, nullptr);
    }
    return list;
}

kx::Ref<kx_text> line_of(kx_context *ctx, const std::string &characters)
{
    const kx::Ref font{ctx, kx_new_base14_font(ctx, "Times-Roman")};
    kx::Ref text{ctx, kx_new_text(ctx)};
    kx_show_string(ctx, text.get(), font.get(), kx_scale(1, -1), characters.c_str(), 0, 0, KX_BIDI_LTR, KX_LANG_UNSET);
    return text;
}

kx::Ref<kx_stext_page> extract(kx_context *ctx, const kx_text *text)
{
    kx::Ref page{ctx, kx_new_stext_page(ctx, page_box)};
    const kx::Ref dev{ctx, kx_new_stext_device(ctx, page.get(), nullptr)};
    kx_ignore_text(ctx, dev.get(), text, kx_identity);
    kx_close_device(ctx, dev.get());
    return page;
}

void record_list(benchmark::State &state)
{
    const Context ctx;
    for (auto _ : state)
        benchmark::DoNotOptimize(record_squares(ctx, state.range(0)).get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(record_list)->Arg(100'000);

void play_list(benchmark::State &state)
{
    const Context ctx;
    const auto list = record_squares(ctx, state.range(0));
    kx_rect inked;
    const kx::Ref dev{ctx.ctx, kx_new_bbox_device(ctx, &inked)};
    for (auto _ : state)
        kx_run_display_list(ctx, list.get(), dev.get(), kx_identity, page_box, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(play_list)->Arg(100'000);

void extract_text(benchmark::State &state)
{
    const Context ctx;
    const auto text = line_of(ctx, std::string(state.range(0), 'a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(extract(ctx, text.get()).get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(extract_text)->Arg(10'000);

void search_white_space(benchmark::State &state)
{
    const Context ctx;
    const auto page = extract(ctx, line_of(ctx, std::string(state.range(0), ' ')).get());
    kx_quad hit;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx_search_stext_page(ctx, page.get(), " x", &hit, 1));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(search_white_space)->RangeMultiplier(10)->Range(1'000, 100'000)->Complexity();

void write_png(benchmark::State &state)
{
    const Context ctx;
    const kx::Ref pixmap{ctx.ctx, kx_new_pixmap(ctx, kx_device_rgb(ctx), 1200, 1600, nullptr, 1)};
    kx_clear_pixmap_with_value(ctx, pixmap.get(), 200);
    const kx::Ref out{ctx.ctx, kx_new_output_with_path(ctx, "/dev/null", 0)};
    for (auto _ : state)
        kx_write_pixmap_as_png(ctx, out.get(), pixmap.get());
    state.SetBytesProcessed(state.iterations() * pixmap->h * pixmap->stride);
}
BENCHMARK(write_png);

} // namespace
