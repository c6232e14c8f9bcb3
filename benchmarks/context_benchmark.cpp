// The cost of a host's first and last call, making a context and dropping it again, and of the first page that a fresh
// context draws: what it makes once, such as colour links, is paid there.

#include "kelvo/blend.h"
#include "kelvo/context.h"
#include "kelvo/draw.h"

#include <benchmark/benchmark.h>

namespace {

void create_and_drop_context(benchmark::State &state)
{
    for (auto _ : state) {
        kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_DEFAULT);
        benchmark::DoNotOptimize(ctx);
        kx_drop_context(ctx);
    }
}
BENCHMARK(create_and_drop_context)->Unit(benchmark::kMicrosecond);

/// A letter page at 150 dpi.
constexpr int page_width = 1275;
constexpr int page_height = 1650;

/// A page, white, drawn on by `draw` through a draw device of a new context.
template <class Draw>
void draw_on_fresh_context(Draw draw)
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_DEFAULT);
    kx_pixmap *page = kx_new_pixmap(ctx, kx_device_rgb(ctx), page_width, page_height, nullptr, 0);
    kx_clear_pixmap_with_value(ctx, page, 255);
    kx_device *dev = kx_new_draw_device(ctx, kx_identity, page);
    kx_path *box = kx_new_path(ctx);
    kx_rectto(ctx, box, 200, 200, 400, 300);
    draw(ctx, dev, box);
    kx_close_device(ctx, dev);
    kx_drop_path(ctx, box);
    kx_drop_device(ctx, dev);
    kx_drop_pixmap(ctx, page);
    kx_drop_context(ctx);
}

constexpr float ink[] = {0.1f, 0.2f, 0.3f, 0.4f};

void fresh_context_cmyk_fill(benchmark::State &state)
{
    for (auto _ : state) {
        draw_on_fresh_context([](kx_context *ctx, kx_device *dev, kx_path *box) {
            kx_fill_path(ctx, dev, box, 0, kx_identity, kx_device_cmyk(ctx), ink, 1, nullptr);
        });
    }
}
BENCHMARK(fresh_context_cmyk_fill)->Unit(benchmark::kMillisecond);

void fresh_context_cmyk_fills_in_four_intents(benchmark::State &state)
{
    for (auto _ : state) {
        draw_on_fresh_context([](kx_context *ctx, kx_device *dev, kx_path *box) {
            for (const int intent : {KX_INTENT_PERCEPTUAL, KX_INTENT_RELATIVE_COLORIMETRIC, KX_INTENT_SATURATION,
                                     KX_INTENT_ABSOLUTE_COLORIMETRIC}) {
                const kx_color_params params{.ri = static_cast<unsigned char>(intent)};
                kx_fill_path(ctx, dev, box, 0, kx_identity, kx_device_cmyk(ctx), ink, 1, &params);
            }
        });
    }
}
BENCHMARK(fresh_context_cmyk_fills_in_four_intents)->Unit(benchmark::kMillisecond);

/// A group over the whole page in a calibrated space of its own, with one small fill, so that nearly all of its pixels
/// stay transparent.
void fresh_context_calrgb_group_mostly_transparent(benchmark::State &state)
{
    constexpr float white[] = {0.9505f, 1, 1.089f};
    constexpr float black[3] = {};
    constexpr float gamma[] = {1.8f, 1.8f, 1.8f};
    constexpr float matrix[] = {0.4497f, 0.2446f, 0.0252f, 0.3163f, 0.6720f, 0.1412f, 0.1845f, 0.0833f, 0.9227f};
    for (auto _ : state) {
        draw_on_fresh_context([&](kx_context *ctx, kx_device *dev, kx_path *box) {
            kx_colorspace *calibrated = kx_new_cal_colorspace(ctx, "CalRGB", white, black, gamma, matrix);
            kx_begin_group(ctx, dev, {0, 0, page_width, page_height}, calibrated, 1, 0, KX_BLEND_NORMAL, 1);
            kx_fill_path(ctx, dev, box, 0, kx_identity, calibrated, ink, 1, nullptr);
            kx_end_group(ctx, dev);
            kx_drop_colorspace(ctx, calibrated);
        });
    }
}
BENCHMARK(fresh_context_calrgb_group_mostly_transparent)->Unit(benchmark::kMillisecond);

} // namespace
