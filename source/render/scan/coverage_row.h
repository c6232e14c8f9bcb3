// Counts the covered samples in one row of pixels, and paints the row from the counts.
#pragma once

#include "render/paint/span.h"
#include "render/scan/rasterizer.h"
#include "runtime/vector.h"

namespace kx {

/// Each pixel holds only the difference of its count from that of its left neighbour, so a span costs the same whatever
/// its length, and an even stretch shows as zeros. Counts never pass 255, so the differences can wrap around in bytes.
class CoverageRow {
public:
    /// Works in `storage`, which is kept from one shape to the next.
    CoverageRow(kx_context *ctx, Array<uint8_t> &storage, const kx_aa_context &aa, kx_irect box);

    /// The samples across the row.
    int samples() const { return width_ * hscale_; }

    /// Adds `lines` to the count of every sample from x on, where x lies in 0..samples(). A negative number ends a
    /// span.
    void add_from(int x, int lines)
    {
        const int pixel = static_cast<int>(static_cast<uint64_t>(x) * hscale_reciprocal_ >> 32);
        const int before = (x - pixel * hscale_) * lines;
        first_ = std::min(first_, pixel);
        last_ = std::max(last_, pixel);

        uint8_t *difference = differences_ + pixel;
        difference[0] = static_cast<uint8_t>(difference[0] + hscale_ * lines - before);
        difference[1] = static_cast<uint8_t>(difference[1] + before);
    }

    /// Paints the row at y, and the same coverage in the `rows` - 1 rows below it, whose stretches are found once.
    void paint(const CoveragePainter &painter, int y, int rows = 1) const;
    void clear();

private:
    int end_of_even_stretch(int x, int end) const;
    int resolve_uneven_stretch(int x, int end, uint8_t &count) const;

    int left_, width_;
    int hscale_, scale_;
    uint64_t hscale_reciprocal_; ///< In 32.32 fixed point; exact enough to divide any sample position.
    uint8_t *differences_, *coverage_;
    int first_, last_ = -1; ///< The pixels in which spans begin or end.
};

} // namespace kx
