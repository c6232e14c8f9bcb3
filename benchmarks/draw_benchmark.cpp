// The cost of one call on a warm draw device, through the public interface, on a letter-sized page at 150 dpi.

#include "document/refs.h"
#include "kelvo/blend.h"
#include "kelvo/draw.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using kx::Ref;

constexpr float ink[] = {0.1f, 0.2f, 0.3f, 0.4f};

// The order of the members matters: each is made with the context above it, and they are destroyed
// in reverse, so the references go before the context does. The destructor's body runs before
// that, while the device can still be closed.
struct Canvas {
    Canvas()
    {
        kx_clear_pixmap(ctx, page.get());
        kx_moveto(ctx, triangle.get(), 10, 10);
        kx_lineto(ctx, triangle.get(), 18, 12);
        kx_lineto(ctx, triangle.get(), 12, 18);
    }
    ~Canvas() { kx_close_device(ctx, dev.get()); }

    // `ink` has four values, enough for CMYK; spaces with fewer components use the first ones.
    void fill(kx_colorspace *space, kx_matrix ctm = kx_identity) const
    {
        kx_fill_path(ctx, dev.get(), triangle.get(), false, ctm, space, ink, 1, nullptr);
    }

    std::unique_ptr<kx_context, decltype(&kx_drop_context)> owner{kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED),
                                                                  kx_drop_context};
    kx_context *ctx = owner.get();
    Ref<kx_pixmap> page{ctx, kx_new_pixmap(ctx, kx_device_rgb(ctx), 1275, 1650, nullptr, false)};
    Ref<kx_device> dev{ctx, kx_new_draw_device(ctx, kx_identity, page.get())};
    Ref<kx_path> triangle{ctx, kx_new_path(ctx)};
};

void fill_small_path(benchmark::State &state, kx_colorspace *(*space)(kx_context *))
{
    const Canvas canvas;
    // Fills once ahead of the loop, so that what the context makes only once, such as colour
    // links, is not timed.
    canvas.fill(space(canvas.ctx));
    for (auto _ : state)
        canvas.fill(space(canvas.ctx));
}
BENCHMARK_CAPTURE(fill_small_path, gray, kx_device_gray);
BENCHMARK_CAPTURE(fill_small_path, rgb, kx_device_rgb);
BENCHMARK_CAPTURE(fill_small_path, cmyk, kx_device_cmyk);

void fill_in_knockout_group(benchmark::State &state)
{
    const Canvas canvas;
    // The group stays open around the loop, so only the fills in it are timed, not its beginning
    // and end.
    kx_begin_group(canvas.ctx, canvas.dev.get(), kx_infinite_rect, nullptr, false, true, KX_BLEND_NORMAL, 1);
    for (auto _ : state)
        canvas.fill(kx_device_rgb(canvas.ctx));
    kx_end_group(canvas.ctx, canvas.dev.get());
}
BENCHMARK(fill_in_knockout_group);

void clip_most_of_the_page(benchmark::State &state)
{
    const Canvas canvas;
    // Maps x to 150x - 1500 and y to 200y - 2000, so the triangle's corners land at (0, 0), (1200,
    // 400) and (300, 1600), nearly filling the 1275 by 1650 page.
    const kx_matrix enlarged{150, 0, 0, 200, -1500, -2000};
    for (auto _ : state) {
        kx_clip_path(canvas.ctx, canvas.dev.get(), canvas.triangle.get(), false, enlarged, kx_infinite_rect);
        kx_pop_clip(canvas.ctx, canvas.dev.get());
    }
}
BENCHMARK(clip_most_of_the_page)->Unit(benchmark::kMillisecond);

void tile_the_page(benchmark::State &state)
{
    const Canvas canvas;
    const auto step = static_cast<float>(state.range(0));
    // The cell starts inside the triangle. With a step of 2 it lies wholly within it and the page
    // takes about 526,000 cells; with 16 it reaches beyond the triangle and about 8,200 cells are
    // enough.
    const kx_rect cell{12, 12, 12 + step, 12 + step};
    for (auto _ : state) {
        kx_begin_tile(canvas.ctx, canvas.dev.get(), kx_infinite_rect, cell, step, step, kx_identity);
        canvas.fill(kx_device_rgb(canvas.ctx));
        kx_end_tile(canvas.ctx, canvas.dev.get());
    }
}
BENCHMARK(tile_the_page)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
