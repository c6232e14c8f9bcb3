// The shadings that are given by parameters: function-based, axial and radial (ISO 32000-1, 8.7.4.5.2 to 8.7.4.5.4).
#include "graphics/shade/triangles.h"
#include "support/checked.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx {
namespace {

/// Stands in for infinity where a gradient has no end.
constexpr float far_away = 32000;

// These limits are for half a circle, so a full one has between 6 and 2048 segments.
constexpr int min_ring_segments = 3;
constexpr int max_ring_segments = 1024;

/// Two vertices of one colour, or of neighbouring samples.
struct Edge {
    kx_vertex first, second;
};

float grid_line(float start, float end, int index, int count)
{
    return index == 0 ? start : start + static_cast<float>(index) * (end - start) / static_cast<float>(count);
}

kx_point moved(kx_point point, kx_point by, float factor)
{
    return {point.x + by.x * factor, point.y + by.y * factor};
}

// The points must be in device space already. The parameter t is handed over as the sole colour
// component.
Edge make_edge(const TriangleSink &sink, kx_point first, kx_point second, float t)
{
    Edge edge;
    sink.set_vertex(edge.first, first, &t);
    sink.set_vertex(edge.second, second, &t);
    return edge;
}

/// Continues the colour of an edge of an axial band far along the axis, or against it.
void extend_band(const TriangleSink &sink, Edge &edge, kx_point axis, float distance, float t)
{
    Edge outer = make_edge(sink, moved(edge.first.p, axis, distance), moved(edge.second.p, axis, distance), t);
    // The corners go in as two opposite sides that run the same way, not round the boundary. The
    // other calls of quad keep to this order too.
    sink.quad(outer.first, edge.first, outer.second, edge.second);
}

// Kept in the space of the shading and not of the device, so that a matrix which skews turns the
// circle into the right ellipse once its points are transformed.
struct Circle {
    kx_point centre;
    float radius;
    float t;

    kx_point at(kx_point direction) const { return moved(centre, direction, radius); }
};

/// Where the cone through two circles ends beyond `end`: at its apex if it narrows that way, else far out.
Circle extension_of(const Circle &end, const Circle &other)
{
    // The radius is zero where end.radius + share * (other.radius - end.radius) = 0. For radii 2
    // and 6 the share is 2 / (2 - 6) = -0.5, and 2 - 0.5 * 4 = 0. Equal radii take the far branch,
    // which avoids a division by zero.
    const float share = end.radius < other.radius ? end.radius / (end.radius - other.radius) : -far_away;
    const kx_point axis{other.centre.x - end.centre.x, other.centre.y - end.centre.y};
    return {moved(end.centre, axis, share), end.radius + share * (other.radius - end.radius), end.t};
}

/// Sweeps both halves of the ring at once, from the direction in which the circles move to the opposite one.
void process_ring(const TriangleSink &sink, const Circle &a, const Circle &b, int segments)
{
    // For concentric circles both differences are zero, and atan2 answers 0, which does as well as
    // any other direction.
    const float heading = std::atan2(b.centre.y - a.centre.y, b.centre.x - a.centre.x);
    // Each half covers pi, one turning left and the other right, and they meet opposite the
    // heading.
    const float step = std::numbers::pi_v<float> / static_cast<float>(segments);
    const auto set_spoke = [&](Edge &spoke, float angle) {
        const kx_point direction{std::cos(angle), std::sin(angle)};
        sink.set_vertex(spoke.first, sink.to_device(a.at(direction)), &a.t);
        sink.set_vertex(spoke.second, sink.to_device(b.at(direction)), &b.t);
    };

    Edge spokes[2][2]; // For each half, the last two in turn.
    // One more spoke than segments, since the first one has nothing to join.
    for (int i = 0; i <= segments; ++i) {
        const float turn = static_cast<float>(i) * step;
        for (const int half : {0, 1}) {
            Edge &previous = spokes[half][(i + 1) % 2];
            Edge &current = spokes[half][i % 2];
            set_spoke(current, half == 0 ? heading + turn : heading - turn);
            if (i > 0)
                sink.quad(previous.first, previous.second, current.first, current.second);
        }
    }
}

} // namespace

void process_function_grid(const TriangleSink &sink, const kx_shade_grid &grid, int components)
{
    const kx_matrix matrix = kx_concat(grid.function_matrix, sink.ctm);
    const kx_rect &domain = grid.function_domain;
    const auto set_node = [&](kx_vertex &vertex, int column, int row) {
        const kx_point point{grid_line(domain.x0, domain.x1, column, grid.grid_columns),
                             grid_line(domain.y0, domain.y1, row, grid.grid_rows)};
        // A row has one node more than it has columns: with 4 columns, row 1, column 2 is node 7,
        // and with 3 components its colour starts at float 21.
        const ptrdiff_t node = ptrdiff_t{row} * (grid.grid_columns + 1) + column;
        sink.set_vertex(vertex, kx_transform_point(point, matrix), grid.grid_samples + node * components);
    };

    Edge edges[2];
    for (int row = 0; row < grid.grid_rows; ++row) {
        for (int column = 0; column <= grid.grid_columns; ++column) {
            // The two edges swap roles at each column, so the nodes shared by neighbouring cells
            // are set once per row. Column 0 draws nothing, which keeps the last edge of one row
            // from being joined to the next.
            Edge &previous = edges[(column + 1) % 2];
            Edge &current = edges[column % 2];
            set_node(current.first, column, row);
            set_node(current.second, column, row + 1);
            if (column > 0)
                sink.quad(previous.first, current.first, previous.second, current.second);
        }
    }
}

void process_axial(const TriangleSink &sink, const kx_shade_gradient &gradient)
{
    const kx_point from{gradient.coords[0][0], gradient.coords[0][1]};
    const kx_point to{gradient.coords[1][0], gradient.coords[1][1]};
    // The normal is taken in the space of the shading and then transformed. Under a skewing matrix
    // the lines of equal colour are not at right angles to the axis on the device.
    const kx_point normal = kx_transform_vector({from.y - to.y, to.x - from.x}, sink.ctm);
    // Going through the angle gives a vector of length 1, so far_away is a distance in device
    // units here. It also copes with a normal of length zero.
    const float angle = std::atan2(normal.y, normal.x);
    const kx_point across{std::cos(angle), std::sin(angle)};

    const kx_point p0 = sink.to_device(from);
    const kx_point p1 = sink.to_device(to);
    Edge start = make_edge(sink, moved(p0, across, far_away), moved(p0, across, -far_away), 0);
    Edge end = make_edge(sink, moved(p1, across, far_away), moved(p1, across, -far_away), 1);
    sink.quad(start.first, start.second, end.first, end.second);

    // Not brought to length 1: an extension reaches far_away times the length of the axis.
    const kx_point axis{p1.x - p0.x, p1.y - p0.y};
    if (gradient.extend[0])
        extend_band(sink, start, axis, -far_away, 0);
    if (gradient.extend[1])
        extend_band(sink, end, axis, far_away, 1);
}

void process_radial(const TriangleSink &sink, const kx_shade_gradient &gradient)
{
    const Circle start{{gradient.coords[0][0], gradient.coords[0][1]}, gradient.coords[0][2], 0};
    const Circle end{{gradient.coords[1][0], gradient.coords[1][1]}, gradient.coords[1][2], 1};
    const float pixels = std::max(start.radius, end.radius) * kx_matrix_expansion(sink.ctm);
    // A radius of 100 pixels gives 4 * 10 = 40 segments for each half. The number is saturated
    // before it is clamped, because a float beyond the range of int must not be converted.
    const int segments = std::clamp(saturate<int>(4 * std::sqrt(pixels)), min_ring_segments, max_ring_segments);

    // The rings are drawn from the start's side to the end's, and the circles in each are passed
    // in that order too, so the sweeps share a heading.
    if (gradient.extend[0])
        process_ring(sink, extension_of(start, end), start, segments);
    process_ring(sink, start, end, segments);
    if (gradient.extend[1])
        process_ring(sink, end, extension_of(end, start), segments);
}

} // namespace kx
