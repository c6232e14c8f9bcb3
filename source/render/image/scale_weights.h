// The filter weights with which the scaler resamples one direction.
#pragma once

#include "runtime/vector.h"

#include <cstdint>

namespace kx {

/// How one direction of a source is laid onto the destination. Positions count from the first pixel that it touches.
struct ScaleAxis {
    int source_size;
    float offset;   ///< From that pixel's edge to the source's.
    float size;     ///< What the source is stretched to.
    int touched;    ///< The pixels that it touches.
    int begin, end; ///< Those of them that are wanted.
    bool reversed;  ///< They are wanted from last to first.

    int count() const { return end - begin; }
    bool operator==(const ScaleAxis &) const = default;
};

} // namespace kx

/// For each wanted pixel, the weights of `taps` source pixels in a row. They add up to 256, or to less in a pixel at
/// the edge that is only partly covered. Every pixel has equally many, so that loops over them run predictably.
struct kx_scale_weights {
    static constexpr int whole = 256;
    /// Enough for a reduction to half, beyond which images are seldom decoded. Fewer are padded to this many.
    static constexpr int usual_taps = 4;

    int taps;
    bool any_negative;
    kx::Array<int> first; ///< The source pixel of each pixel's first weight.
    kx::Array<int16_t> weights;

    const int16_t *weights_of(int pixel) const { return weights.data() + static_cast<size_t>(pixel) * taps; }
    int sum_of(int pixel) const;

    void compute(kx_context *ctx, const kx::ScaleAxis &axis);
    void release(kx_context *ctx);
};
