// Whole-pixmap operations on noise, which defeats every cache. Items are pixels.

#include "graphics/refs.h"
#include "kelvo/color_engine.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int side = 1024;

using DeviceSpace = kx_colorspace *(kx_context *);

enum class Engine { none, builtin };

/// Times operation(ctx, pixmap).
void measure(benchmark::State &state, Engine engine, DeviceSpace *space, int alpha, auto operation)
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    if (engine == Engine::none)
        kx_set_cmm_engine(ctx, nullptr);
    kx::Ref pix{ctx, kx_new_pixmap(ctx, space(ctx), side, side, nullptr, alpha)};
    std::generate_n(pix->samples, side * pix->stride, std::mt19937{});
    for (auto _ : state)
        operation(ctx, pix.get());
    state.SetItemsProcessed(state.iterations() * side * side);
    pix.reset();
    kx_drop_context(ctx);
}

void convert(benchmark::State &state, Engine engine, DeviceSpace *from, DeviceSpace *to, int alpha)
{
    measure(state, engine, from, alpha, [to](kx_context *ctx, kx_pixmap *pix) {
        kx_drop_pixmap(ctx, kx_convert_pixmap(ctx, pix, to(ctx), nullptr, nullptr, nullptr, 1));
    });
}
BENCHMARK_CAPTURE(convert, gray_to_rgb, Engine::builtin, kx_device_gray, kx_device_rgb, 0);
BENCHMARK_CAPTURE(convert, cmyk_to_rgb, Engine::builtin, kx_device_cmyk, kx_device_rgb, 0);
BENCHMARK_CAPTURE(convert, cmyk_to_rgb_with_alpha, Engine::builtin, kx_device_cmyk, kx_device_rgb, 1);
BENCHMARK_CAPTURE(convert, rgb_to_bgr, Engine::builtin, kx_device_rgb, kx_device_bgr, 1);
BENCHMARK_CAPTURE(convert, rgb_to_gray_by_formula, Engine::none, kx_device_rgb, kx_device_gray, 0);
BENCHMARK_CAPTURE(convert, cmyk_to_rgb_by_formula, Engine::none, kx_device_cmyk, kx_device_rgb, 0);

void subsample(benchmark::State &state, DeviceSpace *space)
{
    measure(state, Engine::none, space, 0, [&](kx_context *ctx, kx_pixmap *pix) {
        const kx::Ref view{ctx, kx_new_pixmap_from_pixmap(ctx, pix, nullptr)};
        kx_subsample_pixmap(ctx, view.get(), static_cast<int>(state.range(0)));
    });
}
BENCHMARK_CAPTURE(subsample, gray, kx_device_gray)->Arg(1)->Arg(3);
BENCHMARK_CAPTURE(subsample, rgb, kx_device_rgb)->Arg(1)->Arg(3);

void decode(benchmark::State &state)
{
    constexpr float inverse[] = {1, 0};
    measure(state, Engine::none, kx_device_gray, 0,
            [&](kx_context *ctx, kx_pixmap *pix) { kx_decode_tile(ctx, pix, inverse); });
}
BENCHMARK(decode);

void halftone(benchmark::State &state)
{
    measure(state, Engine::none, kx_device_gray, 0,
            [](kx_context *ctx, kx_pixmap *pix) { kx_drop_bitmap(ctx, kx_new_bitmap_from_pixmap(ctx, pix, nullptr)); });
}
BENCHMARK(halftone);

} // namespace
