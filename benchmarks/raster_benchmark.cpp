// The scan converters and painters, measured without a device on a letter-sized page at 150 dpi.

#include "render/glyph/cache.h"
#include "render/glyph/glyph.h"
#include "render/image/affine.h"
#include "render/paint/blend.h"
#include "render/paint/composite.h"
#include "render/refs.h"
#include "render/scan/flatten.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>
#include <string_view>

namespace {

using kx::Ref;

constexpr kx_irect page_box{0, 0, 1275, 1650};
constexpr uint8_t ink[] = {20, 40, 60, 255};

struct Page {
    Ref<kx_pixmap> filled(kx_colorspace *space, bool alpha, int value, kx_irect box = page_box) const
    {
        Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, space, box, nullptr, alpha)};
        kx_clear_pixmap_with_value(ctx, pixmap.get(), value);
        return pixmap;
    }

    std::unique_ptr<kx_context, decltype(&kx_drop_context)> owner{kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED),
                                                                  kx_drop_context};
    kx_context *ctx = owner.get();
    Ref<kx_pixmap> dest = filled(kx_device_rgb(ctx), false, 255);
};

/// A random walk that bounces around the page, so that the more edges it has, the more they cross.
Ref<kx_path> scribble(kx_context *ctx, int64_t edges, int reach)
{
    std::mt19937 random;
    std::uniform_real_distribution<float> step(-reach, reach);
    Ref path{ctx, kx_new_path(ctx)};
    kx_point p{600, 800};
    kx_moveto(ctx, path.get(), p.x, p.y);
    while (edges-- > 0) {
        p = {std::abs(std::remainder(p.x + step(random), 2.0f * page_box.x1)),
             std::abs(std::remainder(p.y + step(random), 2.0f * page_box.y1))};
        kx_lineto(ctx, path.get(), p.x, p.y);
    }
    return path;
}

void fill_edges(benchmark::State &state, int level, int reach)
{
    const Page page;
    kx_set_aa_level(page.ctx, level);
    const Ref rast{page.ctx, kx_new_rasterizer(page.ctx, nullptr)};
    const Ref path = scribble(page.ctx, state.range(0), reach);
    for (auto _ : state) {
        kx_flatten_path_for_fill(page.ctx, *rast, path.get(), kx_identity, 0.3f, page_box);
        kx_convert_rasterizer(page.ctx, *rast, true, *page.dest, ink);
    }
}
BENCHMARK_CAPTURE(fill_edges, short, 8, 30)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_edges, long, 8, 600)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_edges, centres, 9, 30)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_edges, any_part, 10, 30)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void stroke_small_curves(benchmark::State &state)
{
    const Page page;
    const Ref rast{page.ctx, kx_new_rasterizer(page.ctx, nullptr)};
    const Ref path{page.ctx, kx_new_path(page.ctx)};
    kx_moveto(page.ctx, path.get(), 100, 100);
    kx_curveto(page.ctx, path.get(), 130, 80, 160, 150, 120, 160);
    kx_lineto(page.ctx, path.get(), 90, 130);
    for (auto _ : state) {
        kx_flatten_path_for_stroke(page.ctx, *rast, path.get(), kx_default_stroke_state, kx_identity, 0.3f, 2,
                                   page_box);
        kx_convert_rasterizer(page.ctx, *rast, false, *page.dest, ink);
    }
}
BENCHMARK(stroke_small_curves)->Unit(benchmark::kMicrosecond);

/// Sixty lines of ninety characters in ten-point type.
void paint_cached_text(benchmark::State &state)
{
    const Page page;
    const Ref font{page.ctx, kx_new_base14_font(page.ctx, "Times-Roman")};
    constexpr std::string_view line =
        "Sphinx of black quartz, judge my vow; the quick brown fox jumps over a lazy dog in the sun";
    constexpr float size = 10 * 150 / 72.0f;
    for (auto _ : state) {
        for (int row = 0; row < 60; ++row) {
            float x = 100;
            for (const char character : line) {
                const int gid = kx_encode_character(page.ctx, font.get(), character);
                kx_matrix trm{size, 0, 0, -size, x += 11.3f, 100 + 24.9f * row};
                const Ref glyph{page.ctx, kx_render_glyph(page.ctx, font.get(), gid, trm, nullptr, page_box, 8)};
                kx_paint_glyph(*page.dest, page_box, *glyph, static_cast<int>(trm.e), static_cast<int>(trm.f), ink);
            }
        }
    }
}
BENCHMARK(paint_cached_text)->Unit(benchmark::kMillisecond);

void paint_image(benchmark::State &state, int width, float degrees)
{
    const Page page;
    const Ref image = page.filled(kx_device_rgb(page.ctx), false, 99, {0, 0, width, width * page_box.y1 / page_box.x1});
    image->flags &= ~KX_PIXMAP_FLAG_INTERPOLATE;
    const kx_matrix ctm = kx_pre_scale(kx_rotate(degrees), page_box.x1, page_box.y1);
    for (auto _ : state)
        kx_affine_paint_image({page.dest.get(), page_box}, *image, {ctm, true, false}, 255);
}
BENCHMARK_CAPTURE(paint_image, one_to_one, 1275, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_image, nearest, 300, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_image, bilinear, 900, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_image, turned, 900, 3)->Unit(benchmark::kMillisecond);

void halve_image(benchmark::State &state, kx_colorspace *(*space)(kx_context *))
{
    const Page page;
    const Ref image = page.filled(space(page.ctx), false, 99, {0, 0, 2480, 3208});
    for (auto _ : state)
        kx_drop_pixmap(page.ctx, kx_scale_pixmap(page.ctx, image.get(), 0, 0, page_box.x1, page_box.y1, nullptr));
}
BENCHMARK_CAPTURE(halve_image, gray, kx_device_gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(halve_image, rgb, kx_device_rgb)->Unit(benchmark::kMillisecond);

/// Drawn much narrower than it is decoded, and a little shorter, as images are that a page squeezes across.
void squeeze_image(benchmark::State &state, kx_colorspace *(*space)(kx_context *))
{
    const Page page;
    const Ref image = page.filled(space(page.ctx), false, 99, {0, 0, 2480, 1754});
    for (auto _ : state)
        kx_drop_pixmap(page.ctx, kx_scale_pixmap(page.ctx, image.get(), 0, 0, 720, 1040, nullptr));
}
BENCHMARK_CAPTURE(squeeze_image, gray, kx_device_gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(squeeze_image, rgb, kx_device_rgb)->Unit(benchmark::kMillisecond);

void composite_group(benchmark::State &state, int alpha)
{
    const Page page;
    const Ref group = page.filled(kx_device_rgb(page.ctx), true, 99);
    for (auto _ : state)
        kx_composite_pixmap(*page.dest, *group, alpha);
}
BENCHMARK_CAPTURE(composite_group, opaque, 255)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(composite_group, translucent, 128)->Unit(benchmark::kMillisecond);

void blend_group(benchmark::State &state, int mode, int alpha, bool isolated)
{
    const Page page;
    const Ref group = page.filled(kx_device_rgb(page.ctx), isolated, 99);
    const Ref coverage = page.filled(nullptr, true, 255);
    for (auto _ : state)
        kx_blend_group_pixmap(page.ctx, *page.dest, *group, alpha, mode, isolated, coverage.get());
}
BENCHMARK_CAPTURE(blend_group, normal, KX_BLEND_NORMAL, 255, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blend_group, translucent, KX_BLEND_NORMAL, 128, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blend_group, multiply, KX_BLEND_MULTIPLY, 255, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blend_group, isolated_multiply, KX_BLEND_MULTIPLY, 255, true)->Unit(benchmark::kMillisecond);

} // namespace
