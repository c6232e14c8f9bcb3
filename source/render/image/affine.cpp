// An image is painted in upright strips, each row of which takes two stages: the image is sampled into a small buffer,
// and the samples are composited. So the loops for sampling and for compositing do not multiply.

#include "render/image/affine.h"

#include "render/image/sampler.h"
#include "render/paint/span.h"
#include "support/checked.h"
#include "support/function_ref.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace kx {
namespace {

// Mapping

/// Where the centres of the destination's pixels fall in the image.
struct Mapping {
    ImagePoint origin; ///< Of the first pixel painted.
    ImagePoint across, down;
};

bool is_finite(kx_matrix m)
{
    return std::ranges::all_of(std::array{m.a, m.b, m.c, m.d, m.e, m.f}, [](float x) { return std::isfinite(x); });
}

/// The limits lie beyond any image, and keep 2^25 steps each way, the most that an area can have, within 64 bits.
ImagePoint to_position(float u, float v, float limit = 0x1p60f)
{
    return {static_cast<int64_t>(clamp(u, -limit, limit)), static_cast<int64_t>(clamp(v, -limit, limit))};
}

ImagePoint to_step(float u, float v)
{
    return to_position(u, v, 0x1p35f);
}

/// Nothing for a singular matrix, under which the image has no area.
std::optional<Mapping> map_to_image(kx_matrix ctm, const kx_pixmap &image, kx_irect area)
{
    const kx_matrix m = kx_pre_scale(ctm, 1.0f / static_cast<float>(image.w), 1.0f / static_cast<float>(image.h));
    kx_matrix inverse;
    if (kx_try_invert_matrix(&inverse, m) != 0 || !is_finite(inverse))
        return std::nullopt;

    const kx_matrix k = kx_post_scale(inverse, ImagePoint::one, ImagePoint::one);
    const kx_point corner = kx_transform_point_xy(static_cast<float>(area.x0), static_cast<float>(area.y0), k);
    return Mapping{to_position(corner.x + (k.a + k.c) / 2, corner.y + (k.b + k.d) / 2), to_step(k.a, k.b),
                   to_step(k.c, k.d)};
}

/// Turned and enlarged images are smoothed, but not those that show their pixels at more than twice the size.
bool wants_bilinear(kx_matrix m, const kx_pixmap &image)
{
    const float drawn_width = std::sqrt(m.a * m.a + m.b * m.b);
    const float drawn_height = std::sqrt(m.c * m.c + m.d * m.d);
    const auto enlarged_beyond = [&](float factor) {
        return drawn_width > factor * static_cast<float>(image.w) ||
               drawn_height > factor * static_cast<float>(image.h);
    };
    if (enlarged_beyond(2) && !(image.flags & KX_PIXMAP_FLAG_INTERPOLATE))
        return false;
    return !kx_is_rectilinear(m) || enlarged_beyond(1);
}

kx_irect painted_area(const ImageTarget &target, kx_matrix m)
{
    const kx_irect box = kx_irect_from_rect(kx_transform_rect(kx_unit_rect, m));
    kx_irect area = overlap(kx_intersect_irect(box, target.scissor), *target.dest);
    for (const kx_pixmap *plane : {target.shape, target.group_alpha}) {
        if (plane)
            area = overlap(area, *plane);
    }
    return area;
}

/// Receives the samples for `width` pixels from (x, y) on.
using SamplePainter = FunctionRef<void(int x, int y, int width, const uint8_t *samples)>;

void kx_affine_paint_core(const ImageTarget &target, const kx_pixmap &image, int components,
                          const ImagePlacement &placement, SamplePainter paint)
{
    const kx_matrix m = kx_gridfit_matrix(placement.as_tiled, placement.ctm);
    if (!is_finite(m) || image.w <= 0 || image.h <= 0 || components == 0)
        return;
    const kx_irect area = painted_area(target, m);
    const std::optional mapping = map_to_image(m, image, area);
    if (kx_is_empty_irect(area) || !mapping)
        return;

    ImageSampler sampler{image, components, mapping->across, placement.allow_bilinear && wants_bilinear(m, image)};
    for (int x = area.x0; x < area.x1; x += sampler.longest_read()) {
        const int strip_width = std::min(sampler.longest_read(), area.x1 - x);
        ImagePoint start = mapping->origin.after(x - area.x0, mapping->across);
        for (int y = area.y0; y < area.y1; ++y, start = start.after(1, mapping->down)) {
            const auto [begin, end] = sampler.inside(start, strip_width);
            if (begin < end)
                paint(x + begin, y, end - begin, sampler.read(start.after(begin, mapping->across), end - begin));
        }
    }
}

// Compositing images

/// How the colour components of an image meet those of the destination.
enum class Colors { same, gray_to_rgb, different };

using kx_affine_span_fn = void (*)(uint8_t *dest, PixelFormat format, const uint8_t *samples, PixelFormat image,
                                   int width, int alpha);

constexpr uint8_t over255(int source, int source_alpha, int dest)
{
    return static_cast<uint8_t>(source + mul255(dest, 255 - source_alpha));
}

/// `alpha` is the constant alpha, and `opacity` its product with the sample's.
template <Colors Match, class Layout>
[[gnu::always_inline]] inline void composite_sample(Layout layout, uint8_t *dest, const uint8_t *sample,
                                                    int image_colors, int alpha, int opacity)
{
    const auto lay = [&](int source, int backdrop) {
        return opacity == 255 ? static_cast<uint8_t>(source) : over255(source, opacity, backdrop);
    };
    for (int i = 0; i < layout.colors(); ++i) {
        if (!layout.writes(i))
            continue;
        if (Match == Colors::different && i >= image_colors) {
            dest[i] = 0;
            continue;
        }
        const int source = sample[Match == Colors::gray_to_rgb ? 0 : i];
        dest[i] = lay(alpha == 255 ? source : mul255(alpha, source), dest[i]);
    }
    if constexpr (Layout::alpha)
        dest[layout.colors()] = lay(opacity, dest[layout.colors()]);
}

template <class Layout, Colors Match, bool ImageAlpha>
void composite_samples(uint8_t *__restrict dest, PixelFormat format, const uint8_t *__restrict samples,
                       PixelFormat image, int width, int alpha)
{
    const Layout layout{format};
    const int colors = Match == Colors::same ? layout.colors() : Match == Colors::gray_to_rgb ? 1 : image.colors;
    const auto paint = [&](int constant_alpha) __attribute__((always_inline))
    {
        for (int x = 0; x < width; ++x, dest += layout.size(), samples += colors + ImageAlpha) {
            const int own = ImageAlpha ? samples[colors] : 255;
            const int opacity = ImageAlpha && constant_alpha == 255 ? own : mul255(constant_alpha, own);
            if (opacity == 255)
                composite_sample<Match>(layout, dest, samples, colors, 255, 255);
            else if (opacity != 0)
                composite_sample<Match>(layout, dest, samples, colors, constant_alpha, opacity);
        }
    };
    // Two copies of the loop, one of them without the multiplications.
    if (alpha == 255)
        paint(255);
    else
        paint(alpha);
}

template <class Layout, Colors Match>
kx_affine_span_fn compositor_for(PixelFormat image)
{
    return image.alpha ? &composite_samples<Layout, Match, true> : &composite_samples<Layout, Match, false>;
}

kx_affine_span_fn pick_compositor(PixelFormat format, PixelFormat image)
{
    if (format.colors == image.colors)
        return with_layout(format, [&]<class Layout>(Layout) { return compositor_for<Layout, Colors::same>(image); });

    return with_flag(format.alpha, [&]<bool Alpha>(std::bool_constant<Alpha>) {
        if (format.colors == 3 && image.colors == 1 && format.retained == 0)
            return compositor_for<FixedLayout<3, Alpha>, Colors::gray_to_rgb>(image);
        return compositor_for<AnyLayout<Alpha>, Colors::different>(image);
    });
}

/// Adds the samples' alpha, multiplied by `strength`, to a plane, wherever they were painted under `alpha`.
void add_sample_alpha(uint8_t *plane, const uint8_t *samples, PixelFormat image, int width, int alpha, int strength)
{
    if (!image.alpha) {
        std::transform(plane, plane + width, plane,
                       [strength](uint8_t old) { return over255(strength, strength, old); });
        return;
    }
    for (int x = 0; x < width; ++x, samples += image.size()) {
        const int own = samples[image.colors];
        const int added = mul255(alpha, own) == 0 ? 0 : mul255(strength, own);
        plane[x] = over255(added, added, plane[x]);
    }
}

/// Adds a mask's samples to a shape, wherever a colour of the given weight was painted through them.
void add_mask_shape(uint8_t *shape, const uint8_t *samples, int width, int weight)
{
    for (int x = 0; x < width; ++x)
        shape[x] = lerp(255, shape[x], scale(weight, expand(samples[x])) == 0 ? 0 : samples[x]);
}

} // namespace
} // namespace kx

void kx_affine_paint_image(const kx::ImageTarget &target, const kx_pixmap &image, const kx::ImagePlacement &placement,
                           int alpha)
{
    using namespace kx;
    if (alpha < 1)
        return;
    alpha = std::min(alpha, 255);

    const PixelFormat format = format_of(*target.dest, target.overprint);
    const PixelFormat image_format = format_of(image);
    const kx_affine_span_fn composite = pick_compositor(format, image_format);

    kx_affine_paint_core(target, image, image.n, placement, [&](int x, int y, int width, const uint8_t *samples) {
        composite(pixel_at(*target.dest, x, y), format, samples, image_format, width, alpha);
        if (target.shape)
            add_sample_alpha(pixel_at(*target.shape, x, y), samples, image_format, width, alpha, 255);
        if (target.group_alpha)
            add_sample_alpha(pixel_at(*target.group_alpha, x, y), samples, image_format, width, alpha, alpha);
    });
}

void kx_affine_paint_colour_mask(const kx::ImageTarget &target, const kx_pixmap &mask,
                                 const kx::ImagePlacement &placement, const uint8_t *color)
{
    using namespace kx;
    const PixelFormat format = format_of(*target.dest, target.overprint);
    const int weight = color[format.colors];
    const Brush brush{format, color, weight};
    const Brush alpha_brush{mask_format, nullptr, weight};
    const kx_masked_colour_fn paint = kx_pick_masked_colour_fn(brush);
    const kx_masked_colour_fn paint_alpha = kx_pick_masked_colour_fn(alpha_brush);
    if (!paint)
        return;

    kx_affine_paint_core(target, mask, 1, placement, [&](int x, int y, int width, const uint8_t *samples) {
        paint(pixel_at(*target.dest, x, y), samples, width, brush);
        if (target.shape)
            add_mask_shape(pixel_at(*target.shape, x, y), samples, width, weight);
        if (target.group_alpha)
            paint_alpha(pixel_at(*target.group_alpha, x, y), samples, width, alpha_brush);
    });
}
