// Laying one colour onto pixels: the inner loops that the span painters and the glyph painter share.
#pragma once

#include "render/paint/layout.h"

#include <array>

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
        if constexpr (Layout::fixed) {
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

    void lay_out_pattern()
    {
        for (int x = 0; x < chunk_pixels; ++x) {
            std::copy_n(color_.begin(), Layout::colors(), &pattern_[x * Layout::size()]);
            if constexpr (Layout::alpha)
                pattern_[x * Layout::size() + Layout::colors()] = 255;
        }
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
    static constexpr int pattern_size = chunk_pixels * (most_fixed_colors + 1);

    Layout layout_;
    int weight_;
    std::conditional_t<Layout::fixed, std::array<uint8_t, most_fixed_colors>, const uint8_t *> color_{};
    /// The colour, with full alpha, for a chunk of pixels of a fixed layout.
    std::array<uint8_t, pattern_size> pattern_;
};

} // namespace kx
