// Tensor-product patches, drawn as a fixed grid of quadrilaterals (ISO 32000-1, 8.7.4.5.7 and 8.7.4.5.8).
#include "graphics/shade/triangles.h"

#include <algorithm>
#include <array>

namespace kx {
namespace {

// Both `halve` and `colors_between` reach every node by halving, which works only for a power of
// two: with 6 cells a span of 3 would split into 1 and 1 and leave a node unset.
constexpr int cells = 8; // In each direction; a power of two.

using Curve = std::array<kx_point, 4>;
using Color = std::array<float, KX_MAX_COLORS>;

template <class T>
using Nodes = std::array<T, cells + 1>;

kx_point midpoint(kx_point a, kx_point b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

/// Fills the nodes strictly between `first` and `first + span` by halving the curve between them, and so on.
void halve(const Curve &curve, Nodes<kx_point> &nodes, int first, int span)
{
    if (span == 1)
        return;
    const kx_point left = midpoint(curve[0], curve[1]);
    const kx_point centre = midpoint(curve[1], curve[2]);
    const kx_point right = midpoint(curve[2], curve[3]);
    const kx_point inner_left = midpoint(left, centre);
    const kx_point inner_right = midpoint(centre, right);
    // Repeated midpoints (de Casteljau) give the point at parameter 1/2 and, along the way, the
    // poles of both halves. The two halves share `middle` as an end pole, so they meet without a
    // gap.
    const kx_point middle = nodes[first + span / 2] = midpoint(inner_left, inner_right);
    halve({curve[0], left, inner_left, middle}, nodes, first, span / 2);
    halve({middle, inner_right, right, curve[3]}, nodes, first + span / 2, span / 2);
}

Nodes<kx_point> points_along(const Curve &curve)
{
    Nodes<kx_point> nodes;
    nodes.front() = curve.front();
    nodes.back() = curve.back();
    halve(curve, nodes, 0, cells);
    return nodes;
}

Nodes<Color> colors_between(const float *first, const float *last, int components)
{
    // Only the first `components` entries of a node are written; the rest hold no meaningful
    // value.
    Nodes<Color> nodes;
    std::copy_n(first, components, nodes.front().begin());
    std::copy_n(last, components, nodes.back().begin());
    // With 8 cells, a reach of 4 sets node 4 from 0 and 8, a reach of 2 sets nodes 2 and 6, and a
    // reach of 1 sets the odd ones. The order matters, as each mean reads nodes set by a wider
    // reach.
    for (int reach = cells / 2; reach > 0; reach /= 2)
        for (int node = reach; node < cells; node += 2 * reach)
            for (int i = 0; i < components; ++i)
                nodes[node][i] = (nodes[node - reach][i] + nodes[node + reach][i]) / 2;
    return nodes;
}

/// The inner pole next to the corner at `row` and `column`, each 0 or 3.
kx_point coons_pole(const TensorPatch &patch, int row, int column)
{
    const auto coordinate = [&](float kx_point::*axis) {
        // Indexed from that corner, so that one formula serves all four.
        const auto p = [&](int i, int j) { return patch.poles[row ? 3 - i : i][column ? 3 - j : j].*axis; };
        // The weights add up to 9 (-4 + 12 - 4 + 6 - 1), so after the division a shifted boundary
        // shifts the pole by the same amount.
        return (-4 * p(0, 0) + 6 * (p(0, 1) + p(1, 0)) - 2 * (p(0, 3) + p(3, 0)) + 3 * (p(3, 1) + p(1, 3)) - p(3, 3)) /
               9;
    };
    return {coordinate(&kx_point::x), coordinate(&kx_point::y)};
}

} // namespace

// The twelve boundary poles must be set beforehand. No inner pole is read, so the order of the
// four assignments is free.
void derive_inner_poles(TensorPatch &patch)
{
    patch.poles[1][1] = coons_pole(patch, 0, 0);
    patch.poles[1][2] = coons_pole(patch, 0, 3);
    patch.poles[2][1] = coons_pole(patch, 3, 0);
    patch.poles[2][2] = coons_pole(patch, 3, 3);
}

void process_patch(const TriangleSink &sink, const TensorPatch &patch, int components)
{
    // Sampling the four rows first turns the surface into plain curves: the points at node j of
    // each row are the poles of the curve across the patch at j.
    Nodes<kx_point> rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = points_along(std::to_array(patch.poles[i]));
    // The corner colours go round the patch, so the last row is read from 3 to 2 to run the same
    // way as the first, from 0 to 1.
    const Nodes<Color> first_colors = colors_between(patch.colors[0], patch.colors[1], components);
    const Nodes<Color> last_colors = colors_between(patch.colors[3], patch.colors[2], components);

    // Two columns are enough, because a strip of quadrilaterals needs just its two sides. They
    // swap roles by the parity of j, so the `current` of one pass is the `previous` of the next
    // and no vertex is prepared twice.
    Nodes<kx_vertex> columns[2];
    for (int j = 0; j <= cells; ++j) {
        Nodes<kx_vertex> &previous = columns[(j + 1) % 2];
        Nodes<kx_vertex> &current = columns[j % 2];
        const Nodes<kx_point> points = points_along({rows[0][j], rows[1][j], rows[2][j], rows[3][j]});
        const Nodes<Color> colors = colors_between(first_colors[j].data(), last_colors[j].data(), components);
        for (int i = 0; i <= cells; ++i)
            sink.set_vertex(current[i], points[i], colors[i].data());
        // At j = 0 there is no previous column, so that pass only fills vertices. The other 8
        // passes draw 8 quadrilaterals each, 64 in all.
        for (int i = cells - 1; j > 0 && i >= 0; --i)
            sink.quad(previous[i], current[i], previous[i + 1], current[i + 1]);
    }
}

} // namespace kx
