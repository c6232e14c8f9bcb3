// Indexed colour spaces.

#include "graphics/color/colorspace.h"
#include "graphics/pixel.h"
#include "runtime/memory.h"

#include <algorithm>
#include <array>

namespace {

// The palette holds high + 1 entries of base->n bytes each, packed end to end in lookup. The space
// owns a reference to base as well as the lookup bytes, and drop_palette gives up both.
struct kx_indexed_data {
    kx_colorspace *base; // First, for kx_colorspace_base_from_data.
    int high;
    unsigned char *lookup;
};

const kx_indexed_data &palette_of(const kx_colorspace *cs)
{
    return *static_cast<const kx_indexed_data *>(cs->data);
}

/// An ICC space that a PDF declares to be Lab is recognisable only by its clamp.
bool takes_lab_values(const kx_colorspace &cs)
{
    return cs.n == 3 && (cs.kind == KX_COLORSPACE_LAB || cs.clamp == kx::normalise_lab);
}

void index_to_base(kx_context *, const kx_colorspace *cs, const float *in, float *out)
{
    const kx_indexed_data &palette = palette_of(cs);
    // A component carries index / 255, so multiplying by 255 brings the index back. The clamp
    // keeps the read inside lookup: with high = 3, an input of 1.0 gives 255 and reads entry 3.
    const int index = std::clamp(kx::saturate<int>(255 * in[0]), 0, palette.high);
    const unsigned char *entry = palette.lookup + ptrdiff_t{index} * palette.base->n;
    if (takes_lab_values(*palette.base))
        kx::lab_from_samples(entry, out);
    else
        std::transform(entry, entry + palette.base->n, out, kx::unit_from_sample);
}

void index_to_rgb(kx_context *ctx, const kx_colorspace *cs, const float *in, float *out)
{
    std::array<float, KX_MAX_COLORS> in_base;
    index_to_base(ctx, cs, in, in_base.data());
    kx::call_to_rgb(ctx, *palette_of(cs).base, in_base.data(), out);
}

void clamp_index(const kx_colorspace *cs, const float *in, float *out)
{
    // Here the input is a plain index and the output is the scaled form that index_to_base
    // expects. With high = 15, an input of 20 becomes 15 / 255.
    out[0] = kx::clamp(in[0], 0, static_cast<float>(palette_of(cs).high)) / 255;
}

void drop_palette(kx_context *ctx, kx_colorspace *cs)
{
    // The struct holds the pointers that are dropped here, so it is freed last.
    kx_drop_colorspace(ctx, palette_of(cs).base);
    kx_free(ctx, palette_of(cs).lookup);
    kx_free(ctx, cs->data);
}

} // namespace

kx_colorspace *kx_new_indexed_colorspace(kx_context *ctx, kx_colorspace *base, int high, unsigned char *lookup)
{
    if (!base || high < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "indexed colorspace without colors");
    // Widening high before adding 1 keeps the largest int from overflowing.
    const size_t size = kx::size_product(ctx, int64_t{high} + 1, base->n) + base->size + sizeof(kx_indexed_data);
    // When device RGB is an ICC space, the conversion stops at the base, so its output is a colour
    // in base and not RGB.
    const auto to_rgb = kx_colorspace_is_icc(ctx, kx_device_rgb(ctx)) ? index_to_base : index_to_rgb;

    auto palette = kx::make_owned<kx_indexed_data>(ctx, base, high, lookup);
    kx_colorspace *cs = kx_new_colorspace(ctx, "Indexed", KX_COLORSPACE_INDEXED, 0, 1, to_rgb, nullptr,
                                          kx_colorspace_base_from_data, clamp_index, drop_palette, nullptr, size);
    // The reference is taken only once the space exists, so a throw while making it leaves base's
    // count as it was.
    kx_keep_colorspace(ctx, base);
    cs->data = palette.release();
    return cs;
}

// The pointer still belongs to the space, and high receives the last index, not the number of
// entries.
unsigned char *kx_indexed_colorspace_palette(kx_context *ctx, const kx_colorspace *cs, int *high)
{
    if (!kx_colorspace_is_indexed(ctx, cs))
        kx_throw(ctx, KX_ERROR_GENERIC, "colorspace not indexed");
    *high = palette_of(cs).high;
    return palette_of(cs).lookup;
}
