// The conversion of single colours.

#include <algorithm>
#include <array>

#include "graphics/color/colorspace.h"
#include "graphics/color/conversion/color_memo.h"
#include "graphics/color/conversion/converter.h"
#include "graphics/color/conversion/route.h"
#include "graphics/color/device_spaces.h"
#include "graphics/color/icc/engine.h"
#include "graphics/color/icc/link.h"
#include "graphics/pixel.h"
#include "runtime/memory.h"
#include "runtime/vector.h"

using kx::ColorRoute;

namespace {

// Full scale of the engine's 16-bit samples: 1.0 goes in as 65535, and results are divided by the
// same number on the way out.
constexpr float max_wide_sample = 65535;
constexpr size_t cached_colors = 2048;

// What `opaque` points to in a cached converter. The memo only refers to `table`, so the table has
// to live as long as the memo is used and is freed separately.
struct kx_cached_color_converter {
    kx_color_converter inner;
    kx::ColorMemo memo;
    uint8_t *table;
};

template <void formula(const float *, float *)>
void convert_by_formula(kx_context *, kx_color_converter *, float *dst, const float *src)
{
    formula(src, dst);
}

// Goes through RGB with the slots of both spaces, so it needs no profile. Equal spaces copy the
// components untouched, which avoids the loss of a round trip through RGB and also skips the
// clamp.
void convert_by_slots(kx_context *ctx, kx_color_converter *converter, float *dst, const float *src)
{
    const kx_colorspace &ds = *converter->ds;
    if (converter->ss == &ds) {
        std::copy_n(src, ds.n, dst);
        return;
    }
    std::array<float, KX_MAX_COLORS> rgb{};
    kx::call_to_rgb(ctx, *converter->ss, src, rgb.data());
    kx::call_from_rgb(ctx, ds, rgb.data(), dst);
    kx::clamp_to_unit_range(&ds, dst, dst);
}

// Clamps before the cast, because converting a float outside the range of unsigned short is
// undefined. The cast truncates: 0.5 gives 32767.5 and becomes 32767.
unsigned short wide_sample(float value)
{
    return static_cast<unsigned short>(max_wide_sample * kx::clamp_unit(value));
}

// Expects `src` to hold a colour of the profiled space, which is the source itself or, when called
// from convert_by_base, one of its bases.
void convert_by_link(kx_context *ctx, kx_color_converter *converter, float *dst, const float *src)
{
    const int dst_n = converter->ds->n;
    if (!converter->link) {
        // Only device gray does without a link.
        const float gray = kx::clamp_unit(src[0]);
        (dst_n == 4 ? kx::gray_to_cmyk : kx::gray_to_rgb)(&gray, dst);
        return;
    }
    // An identity link copies the floats as they are, with neither a clamp nor rounding to 16
    // bits. Components that the source doesn't have become 0.
    if (converter->link->is_identity) {
        for (int k = 0; k < dst_n; ++k)
            dst[k] = k < converter->n ? src[k] : 0;
        return;
    }

    std::array<unsigned short, KX_MAX_COLORS> in{};
    std::array<unsigned short, KX_MAX_COLORS> out{};
    for (int k = 0; k < converter->n; ++k)
        in[k] = wide_sample(src[k]);
    kx::call_color_engine(ctx, &kx_cmm_engine::transform_color, converter->link, out.data(), in.data());
    for (int k = 0; k < dst_n; ++k)
        dst[k] = out[k] / max_wide_sample;
}

/// Converts through the engine in one pass, when the converter uses a link that changes colours and the engine can.
bool convert_colors_by_link(kx_context *ctx, kx_color_converter &converter, float *dst, size_t dst_stride,
                            const float *src, size_t src_stride, size_t count)
{
    // Comparing the function pointer leaves out converters that first walk down to a base or look
    // in a cache, since their input isn't yet a colour of the linked profile.
    if (converter.convert != convert_by_link || !converter.link || converter.link->is_identity)
        return false;
    const int src_n = converter.n;
    const int dst_n = converter.ds->n;
    // Both buffers are packed without gaps, whatever the strides of the caller, because the engine
    // takes one run of adjacent pixels.
    kx::Vector<unsigned short> in{ctx, kx::size_product(ctx, count, src_n)};
    kx::Vector<unsigned short> out{ctx, kx::size_product(ctx, count, dst_n)};
    for (size_t i = 0; i < count; ++i)
        std::transform(src + i * src_stride, src + i * src_stride + src_n, in.data() + i * src_n, wide_sample);
    // Nothing has been written to `dst` yet, so on false the caller can still convert every colour
    // one by one.
    if (!kx::transform_colors_with_builtin_engine(ctx, converter.link, out.data(), in.data(), count, src_n, dst_n))
        return false;
    for (size_t i = 0; i < count; ++i) {
        std::transform(out.data() + i * dst_n, out.data() + (i + 1) * dst_n, dst + i * dst_stride,
                       [](unsigned short value) { return value / max_wide_sample; });
    }
    return true;
}

// Searches for the same profiled space as kx_find_color_converter did for the link, so the
// components in `in_base` agree in number and meaning with what the link expects.
void convert_by_base(kx_context *ctx, kx_color_converter *converter, float *dst, const float *src)
{
    std::array<float, KX_MAX_COLORS> in_base;
    kx::convert_to_base(ctx, kx::find_profiled_space(converter->ss), in_base.data(), converter->ss, src);
    convert_by_link(ctx, converter, dst, in_base.data());
}

void convert_by_cache(kx_context *ctx, kx_color_converter *converter, float *dst, const float *src)
{
    auto &cache = *static_cast<kx_cached_color_converter *>(converter->opaque);
    cache.memo.recall(src, dst, [&] { cache.inner.convert(ctx, &cache.inner, dst, src); });
}

// Each formula gets its own instance of the template, which fits it to the common signature. The
// slots route leaves the switch and takes the final return.
kx_color_convert_fn *convert_function(ColorRoute route)
{
    switch (route) {
    case ColorRoute::gray_to_rgb:
        return convert_by_formula<kx::gray_to_rgb>;
    case ColorRoute::gray_to_cmyk:
        return convert_by_formula<kx::gray_to_cmyk>;
    case ColorRoute::rgb_to_gray:
        return convert_by_formula<kx::rgb_to_gray>;
    case ColorRoute::bgr_to_gray:
        return convert_by_formula<kx::bgr_to_gray>;
    case ColorRoute::swap_red_and_blue:
        return convert_by_formula<kx::swap_red_and_blue>;
    case ColorRoute::rgb_to_cmyk:
        return convert_by_formula<kx::rgb_to_cmyk>;
    case ColorRoute::bgr_to_cmyk:
        return convert_by_formula<kx::bgr_to_cmyk>;
    case ColorRoute::cmyk_to_gray:
        return convert_by_formula<kx::cmyk_to_gray>;
    case ColorRoute::cmyk_to_rgb:
        return convert_by_formula<kx::cmyk_to_rgb>;
    case ColorRoute::cmyk_to_bgr:
        return convert_by_formula<kx::cmyk_to_bgr>;
    case ColorRoute::link:
        return convert_by_link;
    case ColorRoute::base_to_link:
        return convert_by_base;
    case ColorRoute::slots:
        break;
    }
    return convert_by_slots;
}

} // namespace

// Null spaces stand for device gray. The converter keeps plain pointers to the spaces and takes no
// references, so they must outlive it. It is filled in completely before a link is looked up, so
// `link` is null if that lookup throws.
void kx_find_color_converter(kx_context *ctx, kx_color_converter *converter, const kx_colorspace *proof,
                             const kx_colorspace *ds, const kx_colorspace *ss, const kx_color_params *params)
{
    ds = ds ? ds : kx_device_gray(ctx);
    ss = ss ? ss : kx_device_gray(ctx);
    const ColorRoute route = kx::choose_color_route(ctx, ds, ss);
    *converter = {convert_function(route), ds, ss, proof, nullptr, nullptr, 0};
    if (route != ColorRoute::link && route != ColorRoute::base_to_link)
        return;

    const kx_colorspace *profiled = kx::find_profiled_space(ss);
    // Leaves `link` null with a link route, which convert_by_link takes as the sign to use the
    // gray formulas.
    if (kx::prints_with_black_ink(ctx, ds, profiled) || kx::is_neutral_rgb(ctx, ds, profiled, proof))
        return;
    // A depth of 2 bytes matches the unsigned short samples that convert_by_link passes.
    converter->link = kx_icc_link_for_pair(ctx, ds, profiled, proof, params, {.depth = 2});
    // Counts the components of the profiled space, not of `ss`: a one-component space over a
    // three-component base gives 3.
    converter->n = profiled->n;
}

// Also serves converters without a link. Clearing the pointer keeps a second call from releasing
// the same link twice.
void kx_drop_color_converter(kx_context *ctx, kx_color_converter *converter)
{
    kx_drop_icc_link(ctx, converter->link);
    converter->link = nullptr;
}

// Chooses the route and finds the link anew on each call, so a loop over many colours does better
// with one ColorConverter.
void kx_convert_color(kx_context *ctx, const kx_color_params *params, const kx_colorspace *proof,
                      const kx_colorspace *ds, float *dv, const kx_colorspace *ss, const float *sv)
{
    kx::ColorConverter{ctx, ds, ss, proof, params}(dv, sv);
}

void kx_init_cached_color_converter(kx_context *ctx, kx_color_converter *converter, const kx_colorspace *proof,
                                    const kx_colorspace *ds, const kx_colorspace *ss, const kx_color_params *params)
{
    *converter = {};
    // Collects the parts until all of them exist, so the caller's converter stays empty if a step
    // throws.
    kx_color_converter cached{};
    kx::Defer release_on_error{[&] { kx_fin_cached_color_converter(ctx, &cached); }};

    auto *cache = kx::make<kx_cached_color_converter>(ctx);
    // Set before the next step that can throw, so that the cleanup finds the cache.
    cached.opaque = cache;
    kx_find_color_converter(ctx, &cache->inner, proof, ds, ss, params);

    const kx_color_converter &inner = cache->inner;
    // Takes the sizes from the inner converter, where null spaces have already become device gray.
    // From three components to four, a slot is 1 + 12 + 16 = 29 bytes, and 2048 slots take 59392
    // bytes.
    const kx::ColorMemo::Shape shape{inner.ss->n * sizeof(float), inner.ds->n * sizeof(float), cached_colors};
    cache->table = kx::allocate_zeroed<uint8_t>(ctx, shape.table_size());
    cache->memo = {shape, cache->table};

    *converter = {convert_by_cache, inner.ds, inner.ss, proof, cache, nullptr, 0};
    // From here on the caller's converter owns the cache and must be ended with
    // kx_fin_cached_color_converter.
    release_on_error.dismiss();
}

// Accepts null, an empty converter and a repeated call. The inner link goes first, because its
// pointer lies in the block that is freed last.
void kx_fin_cached_color_converter(kx_context *ctx, kx_color_converter *converter)
{
    if (!converter || !converter->opaque)
        return;
    auto *cache = static_cast<kx_cached_color_converter *>(converter->opaque);
    converter->opaque = nullptr;
    kx_drop_color_converter(ctx, &cache->inner);
    kx_free(ctx, cache->table);
    kx_free(ctx, cache);
}

void kx::convert_colors(kx_context *ctx, kx_color_converter &converter, float *dst, size_t dst_stride, const float *src,
                        size_t src_stride, size_t count)
{
    if (convert_colors_by_link(ctx, converter, dst, dst_stride, src, src_stride, count))
        return;
    // Formulas, slots, bases, caches and other engines all end up here, one call per colour.
    for (size_t i = 0; i < count; ++i)
        converter.convert(ctx, &converter, dst + i * dst_stride, src + i * src_stride);
}
