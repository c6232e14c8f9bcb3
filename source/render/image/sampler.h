// Reading an image along a straight line, such as a row of the destination makes in it.
#pragma once

#include "kelvo/pixmap.h"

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

    /// The samples at `count` positions inside the image: in `buffer`, or in the image itself if they stand there.
    const uint8_t *read(ImagePoint start, int count, uint8_t *buffer) const;

    int components() const { return source_.components; }

    struct Source {
        const uint8_t *samples;
        ptrdiff_t stride;
        int width, height;
        int pixel_size, components;
    };

private:
    Source source_;
    ImagePoint step_;
    void (*sample_)(Source source, ImagePoint position, ImagePoint step, int count, uint8_t *out);
    bool one_to_one_;
};

} // namespace kx
