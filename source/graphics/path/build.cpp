// Adding to a path. Each segment is stored in the shortest form that draws the same, or not at all.
#include "graphics/path/path.h"

#include <initializer_list>

namespace {

using enum kx_path_command;

// Compares exactly, with no tolerance, so points that differ in the last bit count as different,
// and a NaN equals nothing, not even itself.
bool same(kx_point a, kx_point b)
{
    return a.x == b.x && a.y == b.y;
}

class PathBuilder {
public:
    // The check comes before any member function can touch the path, so a packed or shared path
    // throws and stays as it was.
    PathBuilder(kx_context *ctx, kx_path *path)
        : ctx_{ctx}, path_{kx::changeable(ctx, path, "Cannot modify a packed path")}
    {
    }

    /// Warns, in the name of `operation`, when there is nothing yet to add to.
    bool has_current_point(const char *operation) const
    {
        if (path_.commands.size == 0)
            kx_warn(ctx_, "%s with no current point", operation);
        return path_.commands.size != 0;
    }

    void move_to(kx_point p) { begin_subpath(move, {p.x, p.y}, p); }
    // Corner a becomes both the current point and the start of the subpath, which is also where
    // for_each_segment ends up after a rectangle.
    void add_rectangle(kx_point a, kx_point b) { begin_subpath(rectangle, {a.x, a.y, b.x, b.y}, a); }

    // From (10, 20), a line to (10, 50) is stored as vertical with the single coordinate 50. A
    // line to (10, 20) itself is dropped, unless a move came just before it.
    void line_to(kx_point p)
    {
        const bool same_x = p.x == current().x;
        const bool same_y = p.y == current().y;
        if (!same_x && !same_y)
            append(line, {p.x, p.y}, p);
        else if (!same_x)
            append(horizontal, {p.x}, p);
        else if (!same_y)
            append(vertical, {p.y}, p);
        else if (ends_in_move()) // Caps make a mark even on a subpath of no length.
            append(dot, {}, p);
    }

    void quadratic_to(kx_point p1, kx_point p2)
    {
        // With its control point on either end the curve is a straight line, which line_to may
        // shorten further.
        if (same(p1, current()) || same(p1, p2))
            line_to(p2);
        else
            append(quadratic, {p1.x, p1.y, p2.x, p2.y}, p2);
    }

    void curve_to(kx_point p1, kx_point p2, kx_point p3)
    {
        // Both shorter forms test again for a straight line: if p1 is the current point and p2
        // equals p3, curve_v_to passes the segment on to line_to.
        if (same(p1, current()))
            curve_v_to(p2, p3);
        else if (same(p2, p3))
            curve_y_to(p1, p3);
        else
            append(curve, {p1.x, p1.y, p2.x, p2.y, p3.x, p3.y}, p3);
    }

    void curve_v_to(kx_point p2, kx_point p3)
    {
        if (same(p2, p3) || same(p2, current()))
            line_to(p3);
        else
            append(curve_v, {p2.x, p2.y, p3.x, p3.y}, p3);
    }

    void curve_y_to(kx_point p1, kx_point p3)
    {
        if (same(p1, p3))
            line_to(p3);
        else
            append(curve_y, {p1.x, p1.y, p3.x, p3.y}, p3);
    }

    void close()
    {
        // The path must hold a command here, as back() of an empty span is undefined; kx_closepath
        // checks that first.
        uint8_t &last = path_.commands.view().back();
        if (kx::is_lower(last) || kx_path_command{last} == rectangle)
            return;
        // Closing changes a letter and adds nothing: M L L becomes M L l. A second close finds the
        // lower-case letter and returns above.
        last = static_cast<uint8_t>(kx::to_lower(last));
        // A segment added next without a move starts from this point, as for_each_segment will
        // also assume.
        path_.cursor.current = path_.cursor.subpath_start;
    }

private:
    kx_point current() const { return path_.cursor.current; }

    bool ends_in_move() const
    {
        // A closed move is stored in lower case and does not match, so begin_subpath keeps it and
        // line_to puts no dot after it.
        return path_.commands.size != 0 && kx_path_command{path_.commands.view().back()} == move;
    }

    void make_room(kx_path_command command)
    {
        // push does not check the capacity, so both arrays get their room before either is
        // written.
        path_.commands.make_room(ctx_, 1);
        path_.coordinates.make_room(ctx_, kx::coordinate_count(command));
    }

    // The list must hold exactly coordinate_count(command) values, because readers step through
    // the array by that number.
    void append(kx_path_command command, std::initializer_list<float> coordinates, kx_point end)
    {
        make_room(command);
        path_.commands.push(static_cast<uint8_t>(command));
        for (const float coordinate : coordinates)
            path_.coordinates.push(coordinate);
        path_.cursor.current = end;
    }

    /// Replaces a move that led nowhere.
    void begin_subpath(kx_path_command command, std::initializer_list<float> coordinates, kx_point start)
    {
        make_room(command); // First, so that running out of memory leaves the move in place.
        // After moves to (1, 2) and (5, 6) just the second remains. Shrinking keeps the room
        // gained above, so append need not grow the arrays.
        if (ends_in_move()) {
            --path_.commands.size;
            path_.coordinates.size -= kx::coordinate_count(move);
        }
        append(command, coordinates, start);
        path_.cursor.subpath_start = start;
    }

    kx_context *ctx_;
    kx::FullPath &path_;
};

} // namespace

void kx_moveto(kx_context *ctx, kx_path *path, float x, float y)
{
    PathBuilder{ctx, path}.move_to({x, y});
}

void kx_rectto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2)
{
    // The arguments are two opposite corners, not a corner and a size.
    PathBuilder{ctx, path}.add_rectangle({x1, y1}, {x2, y2});
}

void kx_lineto(kx_context *ctx, kx_path *path, float x, float y)
{
    // On an empty path this warns and adds nothing.
    if (PathBuilder builder{ctx, path}; builder.has_current_point("lineto"))
        builder.line_to({x, y});
}

void kx_quadto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2)
{
    if (PathBuilder builder{ctx, path}; builder.has_current_point("quadto"))
        builder.quadratic_to({x1, y1}, {x2, y2});
}

void kx_curveto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (PathBuilder builder{ctx, path}; builder.has_current_point("curveto"))
        builder.curve_to({x1, y1}, {x2, y2}, {x3, y3});
}

void kx_curvetov(kx_context *ctx, kx_path *path, float x2, float y2, float x3, float y3)
{
    if (PathBuilder builder{ctx, path}; builder.has_current_point("curveto"))
        builder.curve_v_to({x2, y2}, {x3, y3});
}

void kx_curvetoy(kx_context *ctx, kx_path *path, float x1, float y1, float x3, float y3)
{
    if (PathBuilder builder{ctx, path}; builder.has_current_point("curveto"))
        builder.curve_y_to({x1, y1}, {x3, y3});
}

void kx_closepath(kx_context *ctx, kx_path *path)
{
    if (PathBuilder builder{ctx, path}; builder.has_current_point("closepath"))
        builder.close();
}
