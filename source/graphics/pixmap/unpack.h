// Turning rows of packed samples into rows of pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvo/pixmap.h"

namespace kx {

/// The factor that stretches samples of that depth to 0..255; 1 for depths of a byte and more.
constexpr int stretch_factor(int depth)
{
    return depth > 0 && depth < 8 ? 255 / ((1 << depth) - 1) : 1;
}

/// Does the work of kx_unpack_tile a row at a time.
class RowUnpacker {
public:
    struct Layout {
        size_t width;
        size_t src_n;
        size_t dst_n;
        int scale;
    };

    /// Throws for a depth that it cannot unpack, unless `dst` has no pixels.
    RowUnpacker(kx_context *ctx, const kx_pixmap &dst, int n, int depth, int scale);

    void operator()(uint8_t *dst, const uint8_t *src) const { unpack_(dst, src, layout_); }

private:
    Layout layout_;
    void (*unpack_)(uint8_t *dst, const uint8_t *src, Layout layout);
};

} // namespace kx
