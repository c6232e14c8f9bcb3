// Replaying a path through a walker, and bounding it.
#include "graphics/path/path.h"

namespace {

/// Hands segments to a walker, spelling out the kinds for which it has no slot.
struct Replay {
    kx_context *ctx;
    const kx_path_walker &walker;
    void *arg;

    // Turns a segment into one walker call, or into several where an optional slot is null. The
    // moveto, lineto and curveto slots are called without a check, so a walker has to supply them.
    void operator()(const kx::PathSegment &segment) const
    {
        const float *v = segment.coordinates;
        switch (segment.command) {
            using enum kx_path_command;
        case move:
            walker.moveto(ctx, arg, segment.to.x, segment.to.y);
            break;
        case line:
        // These kinds store fewer coordinates or none of their own shape, but segment.to holds the
        // full end point, so the walker sees a plain line.
        case horizontal:
        case vertical:
        case dot:
            walker.lineto(ctx, arg, segment.to.x, segment.to.y);
            break;
        case curve:
            walker.curveto(ctx, arg, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case curve_v:
            draw_curve_v(segment.from, {v[0], v[1]}, segment.to);
            break;
        case curve_y:
            draw_curve_y({v[0], v[1]}, segment.to);
            break;
        case quadratic:
            draw_quadratic(segment.from, {v[0], v[1]}, segment.to);
            break;
        case rectangle:
            draw_rectangle(v[0], v[1], v[2], v[3]);
            break;
        }
        // The close belongs to the segment's end, so it must follow the drawing.
        if (segment.closes)
            close();
    }

    void draw_curve_v(kx_point from, kx_point control, kx_point to) const
    {
        // The first control point of this kind is the current point. The fallback spells it out
        // from `from`, which is why the segment's start is passed in.
        if (walker.curvetov)
            walker.curvetov(ctx, arg, control.x, control.y, to.x, to.y);
        else
            walker.curveto(ctx, arg, from.x, from.y, control.x, control.y, to.x, to.y);
    }

    void draw_curve_y(kx_point control, kx_point to) const
    {
        // Here the second control point coincides with the end, so the fallback passes `to` twice.
        if (walker.curvetoy)
            walker.curvetoy(ctx, arg, control.x, control.y, to.x, to.y);
        else
            walker.curveto(ctx, arg, control.x, control.y, to.x, to.y, to.x, to.y);
    }

    void draw_quadratic(kx_point from, kx_point control, kx_point to) const
    {
        if (walker.quadto)
            return walker.quadto(ctx, arg, control.x, control.y, to.x, to.y);
        // Raises the curve to a cubic, whose control points lie two thirds of the way from each
        // end to the quadratic's one. From (0, 0) by (3, 3) to (6, 0) they become (2, 2) and (4,
        // 2).
        const kx_point twice{2 * control.x, 2 * control.y};
        const kx_point first{(from.x + twice.x) / 3, (from.y + twice.y) / 3};
        const kx_point second{(to.x + twice.x) / 3, (to.y + twice.y) / 3};
        walker.curveto(ctx, arg, first.x, first.y, second.x, second.y, to.x, to.y);
    }

    void draw_rectangle(float x1, float y1, float x2, float y2) const
    {
        if (walker.rectto)
            return walker.rectto(ctx, arg, x1, y1, x2, y2);
        // Three sides are drawn as lines, and the close supplies the fourth.
        walker.moveto(ctx, arg, x1, y1);
        walker.lineto(ctx, arg, x2, y1);
        walker.lineto(ctx, arg, x2, y2);
        walker.lineto(ctx, arg, x1, y2);
        close();
    }

    void close() const
    {
        if (walker.closepath)
            walker.closepath(ctx, arg);
    }
};

/// Gathers the points of all segments. A move counts only once a segment starts from it.
struct Bounds {
    kx_matrix ctm;
    kx_rect box{};
    // Tells a box that is still unset from one that holds just the origin, as both are all zeros.
    bool has_points = false;
    kx_point move{};
    bool move_is_pending = false;

    // Only remembers the point. A further move replaces it, so repeated or trailing moves do not
    // stretch the box.
    void move_to(kx_point p)
    {
        move = p;
        move_is_pending = true;
    }

    void draw_to(kx_point p)
    {
        // The exchange clears the flag, so the start is included once, with the first segment that
        // leaves it.
        if (std::exchange(move_is_pending, false))
            include(move);
        include(p);
    }

    void include(kx_point point)
    {
        const kx_point p = kx_transform_point(point, ctm);
        // The first point replaces the zero box. Without this, a path around (50, 50) would get a
        // box that stretches to the origin.
        if (!std::exchange(has_points, true))
            box = {p.x, p.y, p.x, p.y};
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
    }
};

void bound_move(kx_context *, void *bounds, float x, float y)
{
    static_cast<Bounds *>(bounds)->move_to({x, y});
}

void bound_line(kx_context *, void *bounds, float x, float y)
{
    static_cast<Bounds *>(bounds)->draw_to({x, y});
}

void bound_curve(kx_context *, void *bounds, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Control points count as if they were on the curve. A Bézier curve stays within the hull of
    // its points, so the box may be too large but not too small.
    for (const kx_point p : {kx_point{x1, y1}, kx_point{x2, y2}, kx_point{x3, y3}})
        static_cast<Bounds *>(bounds)->draw_to(p);
}

// The slots left out are null, so Replay reduces rectangles, quadratics and short curves to these
// three calls. A close is skipped, which loses nothing, because it returns to a start that is
// already included.
constexpr kx_path_walker bounding_walker{bound_move, bound_line, bound_curve};

} // namespace

void kx_walk_path(kx_context *ctx, const kx_path *path, const kx_path_walker *walker, void *arg)
{
    kx::for_each_segment(kx::view_of(*path), Replay{ctx, *walker, arg});
}

kx_rect kx_bound_path(kx_context *ctx, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm)
{
    Bounds bounds{ctm};
    kx_walk_path(ctx, path, &bounding_walker, &bounds);
    // A path that draws nothing gives the zero box, without the margin for a stroke.
    return bounds.has_points ? kx_adjust_rect_for_stroke(ctx, bounds.box, stroke, ctm) : bounds.box;
}
