// Changing the samples of a pixmap in place.

#include <array>
#include <cmath>

#include "graphics/pixmap/rows.h"
#include "kelvo/error.h"
#include "kelvo/pixmap.h"
#include "support/checked.h"

namespace {

/// Applies a function to every component but the alpha.
template <typename Function>
void change_inks(const kx_pixmap &pix, Function function)
{
    // Spot components count as inks here, because only the alpha is taken off.
    const int inks = pix.n - pix.alpha;
    if (pix.alpha) {
        kx::for_each_pixel(pix, [&](uint8_t *pixel) { std::transform(pixel, pixel + inks, pixel, function); });
        return;
    }
    // Without an alpha a run consists of inks alone, so it can be treated as one span of samples
    // instead of pixel by pixel.
    kx::for_each_run(pix, [&](uint8_t *run, size_t count) { std::transform(run, run + count * inks, run, function); });
}

// Computes the products once for the 256 sample values. A factor of 128 takes 255 to 128 and 100
// to 50.
kx::SampleTable tint_table(int factor)
{
    return kx::tabulate([factor](int sample) { return kx::mul255(sample, factor); });
}

/// Maps the first `components` components through the tables that make_table(low, high) makes of their decode pairs.
template <typename MakeTable>
void apply_decode(const kx_pixmap &pix, int components, const float *decode, MakeTable make_table)
{
    std::array<kx::SampleTable, KX_MAX_COLORS> tables;
    // The limit keeps the index within `tables`. `decode` has to hold two floats for each
    // component counted here.
    const auto count = static_cast<size_t>(std::clamp<int>(components, 0, KX_MAX_COLORS));
    for (size_t k = 0; k < count; ++k)
        tables[k] = make_table(decode[2 * k], decode[2 * k + 1]);
    kx::map_components(pix, {tables.data(), count});
}

int64_t to_integer(float value)
{
    // Limits the value to 32 bits but returns 64, so that the differences and products formed by
    // the callers have room.
    return kx::saturate<int32_t>(value);
}

} // namespace

void kx_premultiply_pixmap(kx_context *, kx_pixmap *pix)
{
    const int n = pix->n;
    // Passing n - 1 colorants multiplies the spots by the alpha as well.
    if (pix->alpha)
        kx::for_each_run(*pix, [n](uint8_t *run, size_t count) { kx::premultiply_row(run, count, n, n - 1); });
}

void kx_tint_pixmap(kx_context *ctx, kx_pixmap *pix, int r, int g, int b)
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    switch (kx_colorspace_type(ctx, pix->colorspace)) {
    case KX_COLORSPACE_GRAY:
        // Gray has one component, so it takes the mean of the three tints: 255, 128 and 0 give
        // 127.
        return kx::map_components(*pix, std::array<kx::SampleTable, 1>{tint_table((r + g + b) / 3)});
    case KX_COLORSPACE_RGB:
        return kx::map_components(*pix, std::array{tint_table(r), tint_table(g), tint_table(b)});
    case KX_COLORSPACE_BGR:
        // The tables go in the order in which the components are stored, hence blue first.
        return kx::map_components(*pix, std::array{tint_table(b), tint_table(g), tint_table(r)});
    default:
        kx_throw(ctx, KX_ERROR_GENERIC, "can only tint RGB, BGR and Gray pixmaps");
    }
}

void kx_invert_pixmap(kx_context *, kx_pixmap *pix)
{
    change_inks(*pix, [](uint8_t sample) { return static_cast<uint8_t>(255 - sample); });
}

void kx_invert_pixmap_rect(kx_context *ctx, kx_pixmap *pix, kx_irect rect)
{
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return;
    // The view works on the samples of the pixmap itself, so inverting it changes that part in
    // place.
    kx_pixmap part = kx::view_of(*pix, rect);
    kx_invert_pixmap(ctx, &part);
}

void kx_gamma_pixmap(kx_context *, kx_pixmap *pix, float gamma)
{
    // The power is worked out for 256 values rather than for each sample. With a gamma of 2, a
    // sample of 128 becomes 64.
    const kx::SampleTable table = kx::tabulate(
        [gamma](int sample) { return kx::sample_from_unit(std::pow(kx::unit_from_sample(sample), gamma)); });
    change_inks(*pix, [&table](uint8_t sample) { return table[sample]; });
}

void kx_decode_tile(kx_context *, kx_pixmap *pix, const float *decode)
{
    // At least one component is decoded, so a pixmap that is nothing but alpha has its alpha
    // mapped. A pair of 1 and 0 gives start 255 and range -255, which turns 0 into 255 and 255
    // into 0.
    apply_decode(*pix, std::max(1, pix->n - pix->alpha), decode, [](float low, float high) {
        const int64_t start = to_integer(low * 255);
        const int64_t range = to_integer(high * 255) - start;
        return kx::tabulate([=](int sample) { return start + kx::mul255<int64_t>(sample, range); });
    });
}

void kx_decode_indexed_tile(kx_context *, kx_pixmap *pix, const float *decode, int maxval)
{
    // The arithmetic is in 256ths of an index.
    const int components = pix->n - pix->alpha;
    bool is_identity = true;
    // The identity pair runs from 0 to maxval, for example 0 and 15 for a maxval of 15.
    for (int k = 0; k < components; ++k)
        is_identity &=
            to_integer(decode[2 * k] * 256) == 0 && to_integer(decode[2 * k + 1] * 256) == int64_t{maxval} * 256;
    // Leaving on a maxval of 0 also protects the division below.
    if (is_identity || maxval <= 0)
        return;

    apply_decode(*pix, components, decode, [maxval](float low, float high) {
        const int64_t start = to_integer(low * 256);
        // With a maxval of 15 and the pair 15 and 0, start is 3840 and step -256, so index 3 gives
        // 3072 >> 8 = 12.
        const int64_t step = (to_integer(high * 256) - start) / maxval;
        return kx::tabulate([=](int index) { return (start + index * step) >> 8; });
    });
}
