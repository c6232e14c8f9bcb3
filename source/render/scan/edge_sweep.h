// Filling a list of edges by sweeping down it, one line of samples at a time.
#pragma once

#include "render/scan/converters.h"
#include "runtime/vector.h"

#include <span>

namespace kx {

/// An edge that the sweep has reached. It moves from line to line by Bresenham's method.
struct ActiveEdge {
    int x;
    int error;
    int xmove;    ///< The whole samples that it moves on every line.
    int adj_up;   ///< The rest of its slope, in units of 1 / adj_down.
    int adj_down; ///< Its height.
    int xdir;
    int bottom;
    int winding;
};

/// The memory that sweeps work in. It is kept from one shape to the next, so that it is seldom allocated.
struct SweepStorage {
    Array<ActiveEdge> active;
    Array<uint8_t> row;
    Array<int> windings;     ///< By sample, for crowded lines; all zero between them.
    Array<uint64_t> crossed; ///< A bit for each of those.

    void release(kx_context *ctx);
};

/// Paints the pixels of `box` by how many of their samples the edges enclose. The edges are sorted by their tops.
void sweep_edges(kx_context *ctx, std::span<const Edge> edges, FillRule rule, const kx_aa_context &aa, kx_irect box,
                 const CoveragePainter &painter, SweepStorage &storage);

} // namespace kx
