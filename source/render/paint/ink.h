// Laying one colour onto pixels: the inner loops that the span painters and the glyph painter share.
#pragma once

#include "render/paint/lanes.h"
#include "render/paint/layout.h"

#include <array>
#include <bit>
#include <cstring>

namespace kx {

/// A colour for one destination.
struct Brush {
    PixelFormat format;
    const uint8_t *color; ///< A byte for each colour component, not premultiplied.
    int weight;           ///< Its opacity, up to full_weight.
};

/// The brush of a colour whose alpha byte follows its components.
inline Brush make_brush(PixelFormat format, const uint8_t *color)
{
    return {format, color, expand(color[format.colors])};
}

/// A brush, unpacked for one layout. It copies a fixed layout's colour, which stores to pixels can then not alias.
template <class Layout>
class Ink {
public:
    explicit Ink(const Brush &brush) : layout_{brush.format}, weight_{brush.weight}
    {
        if constexpr (Layout::fixed) {
            std::copy_n(brush.color, Layout::colors(), color_.begin());
            lay_out_pattern();
        } else {
            color_ = brush.color;
        }
    }

    int pixel_size() const { return layout_.size(); }

    /// Paints pixels that are wholly covered.
    void fill(uint8_t *dest, int width) const
    {
        if (weight_ == full_weight) {
            for (int x = 0; x < width; ++x, dest += layout_.size())
                blend(dest, full_weight);
        } else {
            for (int x = 0; x < width; ++x, dest += layout_.size())
                blend(dest, weight_);
        }
    }

    /// Paints pixels by their coverage. There is no test for empty or full pixels: along an outline they come too
    /// irregularly for a branch to pay.
    void cover(uint8_t *__restrict dest, const uint8_t *__restrict coverage, int width) const
    {
        if constexpr (lanes_fit) {
            cover_in_lanes(dest, coverage, width);
        } else if constexpr (Layout::fixed) {
            std::array<uint16_t, chunk_pixels * Layout::size()> weights;
            for (; width > 0; width -= chunk_pixels, coverage += chunk_pixels, dest += chunk_pixels * Layout::size()) {
                const int pixels = std::min(width, chunk_pixels);
                spread(weights.data(), coverage, pixels);
                cover_spread(dest, weights.data(), pixels);
            }
        } else if (weight_ == full_weight) {
            for (int x = 0; x < width; ++x, dest += layout_.size())
                blend(dest, expand(coverage[x]));
        } else {
            for (int x = 0; x < width; ++x, dest += layout_.size())
                blend(dest, scale(weight_, expand(coverage[x])));
        }
    }

    /// Paints rows of pixels by their coverage, as many of them as cover() would.
    void cover_rows(uint8_t *dest, ptrdiff_t dest_stride, const uint8_t *coverage, ptrdiff_t coverage_stride, int width,
                    int height) const
    {
        if constexpr (lanes_fit) {
            if (width <= chunk_pixels)
                return cover_short_rows(dest, dest_stride, coverage, coverage_stride, width, height);
        }
        if constexpr (Layout::fixed) {
            // Spreading the weights of many rows before painting any lets them be stored before they are loaded
            // again, which a short row leaves no time for.
            const int row_weights = width * Layout::size();
            std::array<uint16_t, most_spread_weights> weights;
            if (width <= chunk_pixels && row_weights <= most_spread_weights) {
                for (int y = 0; y < height;) {
                    const int rows = std::min(height - y, most_spread_weights / row_weights);
                    for (int row = 0; row < rows; ++row)
                        spread(&weights[row * row_weights], coverage + (y + row) * coverage_stride, width);
                    for (int row = 0; row < rows; ++row)
                        cover_spread(dest + (y + row) * dest_stride, &weights[row * row_weights], width);
                    y += rows;
                }
                return;
            }
        }
        for (int y = 0; y < height; ++y)
            cover(dest + y * dest_stride, coverage + y * coverage_stride, width);
    }

private:
    /// A fixed layout paints pixels as plain bytes, each against its byte of a row of the colour and with the weight
    /// of its pixel spread over its bytes, which vectorises whatever the size of a pixel.
    static constexpr int chunk_pixels = 16;
    static constexpr int most_spread_weights = 1024;

    void spread(uint16_t *__restrict weights, const uint8_t *__restrict coverage, int width) const
    {
        constexpr int size = Layout::size();
        for (int x = 0; x < width; ++x) {
            const int weight = weight_ == full_weight ? expand(coverage[x]) : scale(weight_, expand(coverage[x]));
            std::fill_n(&weights[x * size], size, static_cast<uint16_t>(weight));
        }
    }

    /// At most a chunk of pixels.
    void cover_spread(uint8_t *__restrict dest, const uint16_t *__restrict weights, int width) const
    {
        for (int i = 0; i < width * Layout::size(); ++i)
            dest[i] = lerp(pattern_[i], dest[i], weights[i]);
    }

    // Pixels of three and four bytes, the most common, are painted in vector lanes: the weight of each pixel is
    // spread over its bytes by shuffling the lanes, which saves a store for every byte.
    static constexpr int fixed_size()
    {
        if constexpr (Layout::fixed)
            return Layout::size();
        return 0;
    }

    static constexpr bool lanes_fit =
        (fixed_size() == 3 || fixed_size() == 4) && std::endian::native == std::endian::little;

    using Bytes = ByteLanes;
    using Words = WordLanes;
    using Longs = LongLanes;

    /// Pixels whose weights are spread at once.
    static constexpr int group_pixels = 8;
    /// The pixels of the rows that are spread before any is painted.
    static constexpr int most_batch_pixels = most_spread_weights / std::max(fixed_size(), 1);

    static Bytes load_8(const uint8_t *bytes)
    {
        uint64_t low;
        std::memcpy(&low, bytes, sizeof low);
        return reinterpret_cast<Bytes>(Longs{low, 0});
    }

    static Bytes load_16(const uint8_t *bytes)
    {
        Bytes lanes;
        std::memcpy(&lanes, bytes, sizeof lanes);
        return lanes;
    }

    static Words load_words(const uint16_t *words)
    {
        Words lanes;
        std::memcpy(&lanes, words, sizeof lanes);
        return lanes;
    }

    /// lerp() in each lane. Every sum fits in 16 bits, so the lanes wrap as lerp() does.
    static Words mix(Words to, Words from, Words weight) { return (to * weight + from * (full_weight - weight)) >> 8; }

    /// The weights of a group of pixels, spread over their bytes.
    void spread_group(uint16_t *weights, const uint8_t *coverage) const
    {
        Words weight = low_words(load_8(coverage));
        weight += weight >> 7;
        if (weight_ != full_weight)
            weight = weight * static_cast<uint16_t>(weight_) >> 8;
        // Each shuffle keeps lanes within their half of the vector, or interleaves two, as single instructions do.
        Words spread[Layout::size()];
        if constexpr (Layout::size() == 3) {
            const Words low = __builtin_shufflevector(weight, weight, 0, 1, 2, 3, 0, 1, 2, 3);
            const Words high = __builtin_shufflevector(weight, weight, 4, 5, 6, 7, 4, 5, 6, 7);
            spread[0] = __builtin_shufflevector(low, low, 0, 0, 0, 1, 5, 5, 6, 6);
            spread[1] = __builtin_shufflevector(weight, weight, 2, 3, 3, 3, 4, 4, 4, 5);
            spread[2] = __builtin_shufflevector(high, high, 1, 1, 2, 2, 6, 7, 7, 7);
        } else {
            using Pairs [[gnu::vector_size(16)]] = uint32_t;
            const auto low = reinterpret_cast<Pairs>(__builtin_shufflevector(weight, weight, 0, 0, 1, 1, 2, 2, 3, 3));
            const auto high = reinterpret_cast<Pairs>(__builtin_shufflevector(weight, weight, 4, 4, 5, 5, 6, 6, 7, 7));
            spread[0] = reinterpret_cast<Words>(__builtin_shufflevector(low, low, 0, 0, 1, 1));
            spread[1] = reinterpret_cast<Words>(__builtin_shufflevector(low, low, 2, 2, 3, 3));
            spread[2] = reinterpret_cast<Words>(__builtin_shufflevector(high, high, 0, 0, 1, 1));
            spread[3] = reinterpret_cast<Words>(__builtin_shufflevector(high, high, 2, 2, 3, 3));
        }
        std::memcpy(weights, spread, sizeof spread);
    }

    /// Copies a row of at most a chunk of coverage.
    static void gather_row(uint8_t *to, const uint8_t *from, int width)
    {
        if (width >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + width - 8, from + width - 8, 8);
        } else if (width >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + width - 4, from + width - 4, 4);
        } else {
            for (int x = 0; x < width; ++x)
                to[x] = from[x];
        }
    }

    /// Paints the bytes of one row. The last vector may overlap the one before; it is worked out from the bytes as
    /// they were and stored after it.
    void cover_row_bytes(uint8_t *dest, const uint16_t *weights, int bytes) const
    {
        if (bytes >= 16) {
            const int last = bytes - 16;
            const Bytes last_result = mix_16(dest, weights, last);
            for (int i = 0; i < last; i += 16) {
                const Bytes result = mix_16(dest, weights, i);
                std::memcpy(dest + i, &result, sizeof result);
            }
            std::memcpy(dest + last, &last_result, sizeof last_result);
        } else if (bytes >= 8) {
            const int last = bytes - 8;
            const uint64_t last_result = mix_8(dest, weights, last);
            const uint64_t first_result = mix_8(dest, weights, 0);
            std::memcpy(dest, &first_result, sizeof first_result);
            std::memcpy(dest + last, &last_result, sizeof last_result);
        } else {
            for (int i = 0; i < bytes; ++i)
                dest[i] = lerp(pattern_[i], dest[i], weights[i]);
        }
    }

    Bytes mix_16(const uint8_t *dest, const uint16_t *weights, int i) const
    {
        const Bytes to = load_16(&pattern_[i]);
        const Bytes from = load_16(dest + i);
        return narrow(mix(low_words(to), low_words(from), load_words(weights + i)),
                      mix(high_words(to), high_words(from), load_words(weights + i + 8)));
    }

    uint64_t mix_8(const uint8_t *dest, const uint16_t *weights, int i) const
    {
        const Words low = mix(low_words(load_8(&pattern_[i])), low_words(load_8(dest + i)), load_words(weights + i));
        return reinterpret_cast<Longs>(narrow(low, low))[0];
    }

    void cover_in_lanes(uint8_t *dest, const uint8_t *coverage, int width) const
    {
        constexpr int size = Layout::size();
        std::array<uint8_t, chunk_pixels> gathered{};
        std::array<uint16_t, chunk_pixels * size> weights;
        for (; width > 0; width -= chunk_pixels, coverage += chunk_pixels, dest += chunk_pixels * size) {
            const int pixels = std::min(width, chunk_pixels);
            const uint8_t *spread = coverage;
            if (pixels < chunk_pixels) {
                gather_row(gathered.data(), coverage, pixels);
                spread = gathered.data();
            }
            spread_group(weights.data(), spread);
            if (pixels > group_pixels)
                spread_group(&weights[group_pixels * size], spread + group_pixels);
            cover_row_bytes(dest, weights.data(), pixels * size);
        }
    }

    void cover_short_rows(uint8_t *dest, ptrdiff_t dest_stride, const uint8_t *coverage, ptrdiff_t coverage_stride,
                          int width, int height) const
    {
        constexpr int size = Layout::size();
        std::array<uint8_t, most_batch_pixels + group_pixels> gathered;
        std::array<uint16_t, (most_batch_pixels + group_pixels) * size> weights;
        const int row_bytes = width * size;
        const int batch_rows = most_batch_pixels / width;
        for (int y = 0; y < height;) {
            const int rows = std::min(height - y, batch_rows);
            for (int row = 0; row < rows; ++row)
                gather_row(&gathered[row * width], coverage + (y + row) * coverage_stride, width);
            const int pixels = rows * width;
            std::fill_n(&gathered[pixels], group_pixels, 0);
            for (int pixel = 0; pixel < pixels; pixel += group_pixels)
                spread_group(&weights[pixel * size], &gathered[pixel]);
            for (int row = 0; row < rows; ++row)
                cover_row_bytes(dest + (y + row) * dest_stride, &weights[row * row_bytes], row_bytes);
            y += rows;
        }
    }

    /// One pixel of the colour is stored where each pixel begins, with bytes after it that the next store covers.
    void lay_out_pattern()
    {
        std::array<uint8_t, pattern_store> pixel{};
        std::copy_n(color_.begin(), Layout::colors(), pixel.begin());
        if constexpr (Layout::alpha)
            pixel[Layout::colors()] = 255;
        for (int x = 0; x < chunk_pixels; ++x)
            std::memcpy(&pattern_[x * Layout::size()], pixel.data(), pixel.size());
    }

    void blend(uint8_t *pixel, int weight) const
    {
        for (int i = 0; i < layout_.colors(); ++i) {
            if (layout_.writes(i))
                pixel[i] = lerp(color_[i], pixel[i], weight);
        }
        if constexpr (Layout::alpha)
            pixel[layout_.colors()] = lerp(255, pixel[layout_.colors()], weight);
    }

    static constexpr int most_fixed_colors = 4;
    static constexpr int pattern_store = 8;
    static constexpr int pattern_size = chunk_pixels * (most_fixed_colors + 1) + pattern_store;

    Layout layout_;
    int weight_;
    std::conditional_t<Layout::fixed, std::array<uint8_t, most_fixed_colors>, const uint8_t *> color_{};
    /// The colour, with full alpha, for a chunk of pixels of a fixed layout.
    std::array<uint8_t, pattern_size> pattern_;
};

} // namespace kx
