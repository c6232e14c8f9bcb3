// A separable filter: each source row is scaled across once, into a ring of the rows that the next result row needs.

#include "render/image/scale.h"

#include "render/image/scale_weights.h"
#include "render/paint/layout.h"
#include "render/refs.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct kx_scale_cache {
    std::optional<kx::ScaleAxis> key;
    kx_scale_weights weights;
};

namespace kx {
namespace {

// Placement

/// Up to here floats hold every whole number.
constexpr float max_extent = 1 << 24;

bool is_whole(float value)
{
    return value == std::floor(value);
}

/// One direction of the result.
struct Placement {
    ScaleAxis axis;
    int origin; ///< Of the wanted pixels, on the device.
    bool mirrored;
};

/// The offset of a mirrored source is measured from its far edge, where its first pixel lands.
Placement place(int source_size, float position, float size)
{
    const bool mirrored = size < 0;
    size = std::max(std::abs(size), 1.0f);

    const float origin = std::floor(mirrored ? position - size : position);
    const float offset = mirrored ? std::ceil(position) - position : position - origin;
    const int touched = static_cast<int>(mirrored ? std::ceil(position) - origin : std::ceil(offset + size));
    return {{source_size, offset, size, touched, 0, touched, false}, static_cast<int>(origin), mirrored};
}

/// Answers whether any pixel is left.
bool clip_to(Placement &placement, int low, int high)
{
    ScaleAxis &axis = placement.axis;
    const int before = std::max(saturating_sub(low, placement.origin), 0);
    const int after = std::max(saturating_sub(placement.origin + axis.touched, high), 0);
    if (before >= axis.touched - after)
        return false;

    axis.begin = axis.reversed ? after : before;
    axis.end = axis.touched - (axis.reversed ? before : after);
    placement.origin += before;
    return true;
}

const kx_scale_weights &weights_for(kx_context *ctx, kx_scale_cache &cache, const ScaleAxis &axis)
{
    if (cache.key != axis) {
        cache.key.reset();
        cache.weights.compute(ctx, axis);
        cache.key = axis;
    }
    return cache.weights;
}

// Resampling

constexpr int rounding = kx_scale_weights::whole / 2;

/// Without negative weights a sum fits in 16 bits and needs no limits, which halves the cost of the loops.
template <class Sum>
constexpr uint8_t to_sample(Sum rounded_sum)
{
    return static_cast<uint8_t>(std::clamp(rounded_sum >> 8, 0, 255));
}

/// One pixel of the result. A Size or Taps of 0 stands for a number that is known only at run time.
template <int Size, int Taps, class Sum>
uint8_t *scale_pixel(uint8_t *__restrict out, const uint8_t *__restrict pixel, const int16_t *weight, int size,
                     int taps)
{
    std::array<Sum, Size ? Size : max_pixel_components> sums;
    std::fill_n(sums.begin(), size, rounding);
    for (int tap = 0; tap < taps; ++tap, ++weight, pixel += size) {
        for (int i = 0; i < size; ++i)
            sums[i] = static_cast<Sum>(sums[i] + pixel[i] * *weight);
    }
    return std::transform(sums.begin(), sums.begin() + size, out, to_sample<Sum>);
}

#if defined(__SSE2__)
/// Sums in 16 bits wrap as the vector's lanes do, so this gives the bytes of scale_pixel, eight products at a time:
/// the sixteen bytes from the first tap on (twelve for three-byte pixels) are weighted, and shifting the products
/// across lines up those of each component. Four bytes are stored, the last of which the next pixel overwrites, so the
/// last pixel of a row and pixels too near the end of the source are left to the plain loop.
template <int Size>
void scale_across_by_vectors(uint8_t *__restrict out, const uint8_t *__restrict row, const kx_scale_weights &columns,
                             size_t row_size)
{
    static_assert(Size == 3 || Size == 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(rounding);
    const int16_t *weight = columns.weights.data();
    const int *firsts = columns.first.data();
    const size_t count = columns.first.size();
    for (size_t x = 0; x < count; ++x, weight += 4) {
        const auto at = static_cast<size_t>(firsts[x]) * Size;
        if (x + 1 == count || at + 16 > row_size) {
            out = scale_pixel<Size, 4, uint16_t>(out, row + at, weight, Size, 4);
            continue;
        }
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + at));
        __m128i taps = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weight));
        taps = _mm_unpacklo_epi64(taps, taps);
        __m128i sums;
        if constexpr (Size == 3) {
            // Products 0 to 7 and 8 to 11; component k adds products k, k + 3, k + 6 and k + 9.
            const __m128i low = _mm_mullo_epi16(
                _mm_unpacklo_epi8(bytes, zero),
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(taps, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1)));
            const __m128i high =
                _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), _mm_shufflelo_epi16(taps, _MM_SHUFFLE(3, 3, 3, 2)));
            sums = _mm_add_epi16(_mm_add_epi16(low, _mm_srli_si128(low, 6)),
                                 _mm_add_epi16(_mm_srli_si128(low, 12), _mm_srli_si128(high, 2)));
            sums = _mm_add_epi16(sums, _mm_slli_si128(high, 4));
        } else {
            // Taps 0 and 1, and 2 and 3; component k adds products k, k + 4, k + 8 and k + 12.
            const __m128i low = _mm_mullo_epi16(
                _mm_unpacklo_epi8(bytes, zero),
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(taps, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128i high = _mm_mullo_epi16(
                _mm_unpackhi_epi8(bytes, zero),
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(taps, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(3, 3, 3, 3)));
            sums = _mm_add_epi16(low, high);
            sums = _mm_add_epi16(sums, _mm_srli_si128(sums, 8));
        }
        sums = _mm_srli_epi16(_mm_add_epi16(sums, round), 8);
        const auto packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sums, sums)));
        std::memcpy(out, &packed, 4);
        out += Size;
    }
}
#endif

/// A Size or Taps of 0 stands for a number that is known only at run time.
template <int Size, int Taps, class Sum>
void scale_across(uint8_t *__restrict out, const uint8_t *__restrict row, const kx_scale_weights &columns,
                  int pixel_size, [[maybe_unused]] size_t row_size)
{
#if defined(__SSE2__)
    if constexpr ((Size == 3 || Size == 4) && Taps == 4 && std::is_same_v<Sum, uint16_t>)
        return scale_across_by_vectors<Size>(out, row, columns, row_size);
#endif
    const int size = Size ? Size : pixel_size;
    const int taps = Taps ? Taps : columns.taps;
    const int16_t *weight = columns.weights.data();
    for (const int first : columns.first) {
        out = scale_pixel<Size, Taps, Sum>(out, row + static_cast<ptrdiff_t>(first) * size, weight, size, taps);
        weight += taps;
    }
}

/// Calls `visit` with the taps of a row as a compile-time constant, or with 0 for an uncommon count. Images drawn
/// narrower than they were decoded, by up to about four times, need no more than eight.
constexpr void with_taps(int taps, auto visit)
{
    static_assert(kx_scale_weights::usual_taps == 4);
    with_constant<4, 5, 6, 7, 8>(taps, visit);
}

template <class Sum>
void add_weighted(Sum *__restrict sums, const uint8_t *__restrict row, size_t size, int16_t weight)
{
    for (size_t i = 0; i < size; ++i)
        sums[i] = static_cast<Sum>(sums[i] + row[i] * weight);
}

/// Produces the rows of the result, from the top down.
template <class Sum>
class Resampler {
public:
    Resampler(kx_context *ctx, const kx_pixmap &source, const kx_scale_weights &columns, const kx_scale_weights &rows,
              bool upside_down)
        : source_{source}, columns_{columns}, rows_{rows},
          upside_down_{upside_down}, row_size_{columns.first.size() * source.n}, ring_{ctx}, sums_{ctx}
    {
        ring_.resize_for_overwrite(row_size_ * rows.taps);
        sums_.resize_for_overwrite(row_size_);
        with_pixel_size(source.n, [&]<int Size>(std::integral_constant<int, Size>) {
            with_taps(columns.taps, [&]<int Taps>(std::integral_constant<int, Taps>) {
                scale_across_ = scale_across<Size, Taps, Sum>;
            });
        });
    }

    void write_row(int y, uint8_t *out)
    {
        const int first = rows_.first[y];
        for (next_row_ = std::max(next_row_, first); next_row_ < first + rows_.taps; ++next_row_)
            scale_source_row(next_row_);

        if (rows_.taps == 4)
            return write_four_tap_row(y, out);
        std::ranges::fill(sums_, rounding);
        for (int tap = 0; tap < rows_.taps; ++tap) {
            if (const int16_t weight = rows_.weights_of(y)[tap])
                add_weighted(sums_.data(), ring_row(first + tap), row_size_, weight);
        }
        std::transform(sums_.begin(), sums_.end(), out, to_sample<Sum>);
    }

private:
    uint8_t *ring_row(int source_row) { return ring_.data() + source_row % rows_.taps * row_size_; }

    /// The usual number of rows, summed in one pass that the compiler turns into vector lanes. A weight of 0 adds
    /// nothing, so it need not be left out.
    void write_four_tap_row(int y, uint8_t *__restrict out)
    {
        const int first = rows_.first[y];
        const int16_t *weights = rows_.weights_of(y);
        const int16_t w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
        const uint8_t *__restrict r0 = ring_row(first);
        const uint8_t *__restrict r1 = ring_row(first + 1);
        const uint8_t *__restrict r2 = ring_row(first + 2);
        const uint8_t *__restrict r3 = ring_row(first + 3);
        for (size_t i = 0; i < row_size_; ++i) {
            Sum sum = rounding;
            sum = static_cast<Sum>(sum + r0[i] * w0);
            sum = static_cast<Sum>(sum + r1[i] * w1);
            sum = static_cast<Sum>(sum + r2[i] * w2);
            sum = static_cast<Sum>(sum + r3[i] * w3);
            out[i] = to_sample<Sum>(sum);
        }
    }

    void scale_source_row(int y)
    {
        scale_across_(ring_row(y), row_of(source_, upside_down_ ? source_.h - 1 - y : y), columns_, source_.n,
                      row_bytes(source_));
    }

    const kx_pixmap &source_;
    const kx_scale_weights &columns_, &rows_;
    bool upside_down_;
    size_t row_size_;
    Vector<uint8_t> ring_;
    Vector<Sum> sums_;
    /// The instance of scale_across for the pixels and taps of this source.
    void (*scale_across_)(uint8_t *, const uint8_t *, const kx_scale_weights &, int, size_t) = nullptr;
    int next_row_ = 0; ///< The first that is not yet in the ring.
};

/// Spreads a row of pixels without alpha, in place, to give each the share of it that the source covers.
void append_coverage(uint8_t *row, int colors, const kx_scale_weights &columns, int row_coverage)
{
    const int width = columns.first.count();
    const auto alpha_of = [row_coverage](int column_coverage) {
        return to_sample(to_sample(255 * column_coverage + rounding) * row_coverage + rounding);
    };
    const uint8_t inner_alpha = alpha_of(kx_scale_weights::whole);

    for (ptrdiff_t x = width - 1; x >= 0; --x) {
        uint8_t *pixel = row + x * (colors + 1);
        const bool at_edge = x == 0 || x == width - 1;
        pixel[colors] = at_edge ? alpha_of(columns.sum_of(static_cast<int>(x))) : inner_alpha;
        for (int i = colors - 1; i >= 0; --i)
            pixel[i] = row[x * colors + i];
    }
}

kx_pixmap *resample(kx_context *ctx, const kx_pixmap &source, const kx_scale_weights &columns,
                    const kx_scale_weights &rows, bool upside_down, bool add_alpha)
{
    const int width = columns.first.count();
    if (!checked_mul<int32_t>(width, source.n, rows.taps))
        return nullptr;

    Ref result{
        ctx, kx_new_pixmap(ctx, source.colorspace, width, rows.first.count(), source.seps, source.alpha || add_alpha)};
    if (result->n != source.n + add_alpha)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot scale a pixmap whose separations have changed");

    const auto write_rows = [&](auto resampler) {
        for (int y = 0; y < result->h; ++y) {
            resampler.write_row(y, row_of(*result, y));
            if (add_alpha)
                append_coverage(row_of(*result, y), source.n, columns, rows.sum_of(y));
        }
    };
    if (columns.any_negative || rows.any_negative)
        write_rows(Resampler<int>{ctx, source, columns, rows, upside_down});
    else
        write_rows(Resampler<uint16_t>{ctx, source, columns, rows, upside_down});
    return result.release();
}

} // namespace
} // namespace kx

kx_scale_cache *kx_new_scale_cache(kx_context *ctx)
{
    return kx::make<kx_scale_cache>(ctx);
}

void kx_drop_scale_cache(kx_context *ctx, kx_scale_cache *cache)
{
    if (cache)
        cache->weights.release(ctx);
    kx::destroy(ctx, cache);
}

kx_pixmap *kx_scale_pixmap_cached(kx_context *ctx, const kx_pixmap *src, float x, float y, float w, float h,
                                  const kx_irect *clip, kx_scale_cache *column_cache, kx_scale_cache *row_cache)
{
    using namespace kx;
    const auto in_range = [](float value) { return std::abs(value) <= max_extent; };
    if (!std::ranges::all_of(std::array{x, y, w, h}, in_range) || src->w <= 0 || src->h <= 0)
        return nullptr;

    // Columns are mirrored by the order of their weights, and rows by the order in which the source is read.
    Placement across = place(src->w, x, w);
    Placement down = place(src->h, y, h);
    across.axis.reversed = across.mirrored;
    const kx_irect box = clip && !kx_is_infinite_irect(*clip) ? *clip : kx_irect{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    if (!clip_to(across, box.x0, box.x1) || !clip_to(down, box.y0, box.y1))
        return nullptr;

    Ref own_columns{ctx, column_cache ? nullptr : kx_new_scale_cache(ctx)};
    Ref own_rows{ctx, row_cache ? nullptr : kx_new_scale_cache(ctx)};
    const kx_scale_weights &columns = weights_for(ctx, column_cache ? *column_cache : *own_columns, across.axis);
    const kx_scale_weights &rows = weights_for(ctx, row_cache ? *row_cache : *own_rows, down.axis);

    const bool on_grid = std::ranges::all_of(std::array{x, y, across.axis.size, down.axis.size}, is_whole);
    kx_pixmap *result = resample(ctx, *src, columns, rows, down.mirrored, !src->alpha && !on_grid);
    if (result) {
        result->x = across.origin;
        result->y = down.origin;
    }
    return result;
}

kx_pixmap *kx_scale_pixmap(kx_context *ctx, const kx_pixmap *src, float x, float y, float w, float h,
                           const kx_irect *clip)
{
    return kx_scale_pixmap_cached(ctx, src, x, y, w, h, clip, nullptr, nullptr);
}
