// Reading an image along a straight line, such as a row of the destination makes in it.
#pragma once

#include "kelvo/pixmap.h"

#include <array>
#include <cstdint>

namespace kx {

/// A position in an image, or a step through it, in pixels with 16 bits of fraction.
struct ImagePoint {
    static constexpr int fraction_bits = 16;
    static constexpr int64_t one = 1 << fraction_bits;

    int64_t u, v;

    constexpr ImagePoint after(int64_t count, ImagePoint step) const
    {
        return {u + count * step.u, v + count * step.v};
    }
};

class ImageSampler {
public:
    /// A sample is made of the last `components` bytes of a pixel.
    ImageSampler(const kx_pixmap &image, int components, ImagePoint step, bool bilinear);

    struct Range {
        int begin, end;
    };

    /// Which of `count` positions from `start` on lie inside the image. On a straight line they follow one another.
    Range inside(ImagePoint start, int count) const;

    /// The most samples that can be read at once.
    int longest_read() const { return buffer_size / source_.components; }

    /// The samples at `count` positions inside the image. They last until the next call.
    const uint8_t *read(ImagePoint start, int count);

    struct Source {
        const uint8_t *samples;
        ptrdiff_t stride;
        int width, height;
        int pixel_size, components;
    };

    /// Where a level line reads each of its positions: the bytes of the pixels on either side in a row, and the
    /// fraction of the way from the first to the second.
    struct Column {
        int32_t first, second;
        int32_t fraction;
    };

private:
    static constexpr int buffer_size = 4096;
    using Buffer = std::array<uint8_t, buffer_size>;

    /// Samples along one row of the image. An enlarged image needs them for several rows of the destination.
    struct Line {
        int row = -1;
        int count = 0;
        int64_t u = 0;
        Buffer samples;
    };

    static constexpr int max_columns = 1536;

    const uint8_t *read_along_row(int row, int64_t u, int count);
    const Column *columns_from(int64_t u, int count);

    Source source_;
    ImagePoint step_;
    bool bilinear_;
    void (*sample_)(Source source, ImagePoint position, ImagePoint step, int count, uint8_t *out);
    /// Interpolates across one row at the given columns, for a bilinear level line.
    void (*mix_columns_)(Source source, int row, const Column *columns, int count, uint8_t *out) = nullptr;
    std::array<Line, 2> lines_; ///< The last even row and the last odd one.
    Buffer buffer_;
    /// The columns of the last level line, which each row of an enlarged image reads again.
    int64_t columns_u_ = 0;
    int columns_count_ = 0;
    std::array<Column, max_columns> columns_;
};

} // namespace kx
