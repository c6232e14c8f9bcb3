// Transforming a path. Its commands that run along the axes survive only a matrix that maps axes to axes.
#include "graphics/path/path.h"
#include "graphics/refs.h"

namespace {

using enum kx_path_command;

// Applies a matrix to a path by replaying its segments through a rewriter, once the matrix is
// sorted by what it does to the axes. If axes map to axes, segments keep their size and the path
// is overwritten where it lies. Otherwise axial lines and rectangles turn into longer general
// segments, so they are counted first, written to larger arrays and swapped in. Either way the
// cursor follows at the end.
enum class Axes { kept, swapped, lost };

Axes axes_under(kx_matrix m)
{
    // The comparison is exact, so even a tiny skew counts as losing the axes. A quarter turn with
    // a = 0, b = 1, c = -1, d = 0 swaps them.
    if (m.b == 0 && m.c == 0)
        return Axes::kept;
    return m.a == 0 && m.d == 0 ? Axes::swapped : Axes::lost;
}

/// Writes transformed segments into a path that has room for them. Unless the axes are lost, each segment keeps its
/// size, so that the path may be the one being read.
struct Rewriter {
    kx::FullPath &out;
    kx_matrix matrix;

    void operator()(const kx::PathSegment &segment) const
    {
        const Axes axes = axes_under(matrix);
        if (segment.command == horizontal || segment.command == vertical)
            put_axial_line(segment, axes);
        else if (segment.command == rectangle && axes == Axes::lost)
            put_quadrilateral(segment.coordinates);
        else
            put_pairs(segment);
    }

    void put_axial_line(const kx::PathSegment &segment, Axes axes) const
    {
        // One coordinate no longer describes the line, so it becomes a general line with two.
        if (axes == Axes::lost)
            return put_corner(line, segment.closes, segment.to);
        const kx_point end = kx_transform_point(segment.to, matrix);
        // An axial line stores just the coordinate that varies. Under the quarter turn a = 0, b =
        // 1, c = -1, d = 0, a horizontal line to (5, 2) ends at (-2, 5) and is stored as a
        // vertical one with 5.
        const bool is_horizontal = (segment.command == horizontal) == (axes == Axes::kept);
        put_command(is_horizontal ? horizontal : vertical, segment.closes);
        out.coordinates.push(is_horizontal ? end.x : end.y);
    }

    void put_quadrilateral(const float *v) const
    {
        put_corner(move, false, {v[0], v[1]});
        put_corner(line, false, {v[2], v[1]});
        put_corner(line, false, {v[2], v[3]});
        put_corner(line, true, {v[0], v[3]});
    }

    void put_pairs(const kx::PathSegment &segment) const
    {
        put_command(segment.command, segment.closes);
        // A rectangle comes here too while axes map to axes, since its two opposite corners then
        // still span it. A flip may reverse their order.
        for (int i = 0; i < kx::coordinate_count(segment.command); i += 2)
            put_point({segment.coordinates[i], segment.coordinates[i + 1]});
    }

    void put_corner(kx_path_command command, bool closes, kx_point point) const
    {
        put_command(command, closes);
        put_point(point);
    }

    void put_command(kx_path_command command, bool closes) const
    {
        const auto letter = static_cast<uint8_t>(command);
        // A close is folded into the segment as the lower-case letter, so it takes no command of
        // its own.
        out.commands.push(closes ? static_cast<uint8_t>(kx::to_lower(letter)) : letter);
    }

    void put_point(kx_point point) const
    {
        const kx_point p = kx_transform_point(point, matrix);
        out.coordinates.push(p.x);
        out.coordinates.push(p.y);
    }
};

void transform_in_place(kx::FullPath &path, kx_matrix matrix)
{
    // The view must be taken before the sizes are reset, as it remembers how much there is to
    // read. Each pair is read before it is written back to the same place, so writing does not
    // overtake reading.
    const kx::PathView source = kx::view_of(path);
    path.commands.size = path.coordinates.size = 0;
    kx::for_each_segment(source, Rewriter{path, matrix});
}

void transform_into_larger_arrays(kx_context *ctx, kx::FullPath &path, kx_matrix matrix)
{
    int64_t lines = 0;
    int64_t rectangles = 0;
    kx::for_each_segment(kx::view_of(path), [&](const kx::PathSegment &segment) {
        lines += segment.command == horizontal || segment.command == vertical;
        rectangles += segment.command == rectangle;
    });

    const kx::Ref result{ctx, kx::make<kx::FullPath>(ctx)};
    // A rectangle grows from 1 command and 4 coordinates to 4 and 8, an axial line from 1
    // coordinate to 2. Two lines and a rectangle thus add 3 commands and 6 coordinates.
    result->commands.set_capacity(ctx, path.commands.size + 3 * rectangles);
    result->coordinates.set_capacity(ctx, path.coordinates.size + lines + 4 * rectangles);
    kx::for_each_segment(kx::view_of(path), Rewriter{*result, matrix});
    // The path is untouched up to here, so a failed allocation leaves it whole. The old arrays go
    // away with `result`.
    std::swap(path.commands, result->commands);
    std::swap(path.coordinates, result->coordinates);
}

} // namespace

void kx_transform_path(kx_context *ctx, kx_path *path, kx_matrix matrix)
{
    kx::FullPath &full = kx::changeable(ctx, path, "Cannot transform a packed path");
    if (axes_under(matrix) == Axes::lost)
        transform_into_larger_arrays(ctx, full, matrix);
    else
        transform_in_place(full, matrix);
    // The cursor's points lie in the same space as the coordinates and would be stale if they
    // stayed behind.
    full.cursor.current = kx_transform_point(full.cursor.current, matrix);
    full.cursor.subpath_start = kx_transform_point(full.cursor.subpath_start, matrix);
}
