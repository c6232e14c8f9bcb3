// What filling and stroking share: reading a path as straight lines, and handing edges to a rasteriser.
#pragma once

#include "kelvo/path.h"
#include "render/scan/rasterizer.h"
#include "runtime/error.h"
#include "runtime/points.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kx {

/// The edges, or the lines that a pen may leave out, between two looks at the abort flag: a path may have millions.
inline constexpr int segments_per_abort_check = 4096;

constexpr kx_point midpoint(kx_point a, kx_point b)
{
    return (a + b) * 0.5f;
}

/// Takes edges in user space to a rasteriser.
class EdgeSink {
public:
    EdgeSink(kx_context *ctx, kx_rasterizer &rast, kx_matrix ctm) : ctx_{ctx}, rast_{rast}, ctm_{ctm} {}

    void edge(kx_point from, kx_point to) const
    {
        abort_check_.step(ctx_);
        rast_.fns->insert_edge(ctx_, &rast_, device(from), device(to));
    }

    /// Inserts a rectangle as a whole, wound from `first` along its horizontal side. Answers false, having done
    /// nothing, when the rasteriser takes none or the matrix does not keep it upright.
    bool try_rectangle(kx_point first, kx_point opposite) const
    {
        const auto insert_rect = rast_.fns->insert_rect;
        if (insert_rect && ctm_.b == 0 && ctm_.c == 0)
            insert_rect(ctx_, &rast_, upright(first), upright(opposite));
        else if (insert_rect && ctm_.a == 0 && ctm_.d == 0)
            insert_rect(ctx_, &rast_, turned({opposite.x, first.y}), turned({first.x, opposite.y}));
        else
            return false;
        return true;
    }

    void end_subpath() const
    {
        if (rast_.fns->end_subpath)
            rast_.fns->end_subpath(&rast_);
    }

private:
    kx_point device(kx_point p) const
    {
        return {ctm_.a * p.x + ctm_.c * p.y + ctm_.e, ctm_.b * p.x + ctm_.d * p.y + ctm_.f};
    }

    // Without the products by zero, which would turn an infinite side into not a number.
    kx_point upright(kx_point p) const { return {ctm_.a * p.x + ctm_.e, ctm_.d * p.y + ctm_.f}; }
    kx_point turned(kx_point p) const { return {ctm_.c * p.y + ctm_.e, ctm_.b * p.x + ctm_.f}; }

    kx_context *ctx_;
    kx_rasterizer &rast_;
    kx_matrix ctm_;
    mutable AbortCheck abort_check_{segments_per_abort_check};
};

/// Replays a path to a pen, with its curves halved until they are flat. A pen has move_to(point), line_to(point,
/// on_curve) and close(), and may have rectangle(first, opposite).
template <class Pen>
class PathFlattener {
public:
    PathFlattener(Pen &pen, float flatness) : pen_{pen}, flatness_{flatness} {}

    void walk(kx_context *ctx, const kx_path *path)
    {
        kx_path_walker walker{
            .moveto = moveto, .lineto = lineto, .curveto = curveto, .closepath = closepath, .quadto = quadto};
        if constexpr (requires { &Pen::rectangle; })
            walker.rectto = rectto;
        kx_walk_path(ctx, path, &walker, this);
    }

private:
    /// So a curve becomes at most 256 lines.
    static constexpr int max_depth = 8;

    static PathFlattener &self(void *arg) { return *static_cast<PathFlattener *>(arg); }

    static void moveto(kx_context *, void *arg, float x, float y)
    {
        self(arg).start_ = self(arg).current_ = {x, y};
        self(arg).pen_.move_to({x, y});
    }

    static void lineto(kx_context *, void *arg, float x, float y) { self(arg).line({x, y}, false); }

    static void curveto(kx_context *, void *arg, float x1, float y1, float x2, float y2, float x3, float y3)
    {
        self(arg).cubic({x1, y1}, {x2, y2}, {x3, y3}, 0);
    }

    static void quadto(kx_context *, void *arg, float x1, float y1, float x2, float y2)
    {
        self(arg).quadratic({x1, y1}, {x2, y2}, 0);
    }

    static void closepath(kx_context *, void *arg)
    {
        self(arg).current_ = self(arg).start_;
        self(arg).pen_.close();
    }

    static void rectto(kx_context *, void *arg, float x0, float y0, float x1, float y1)
    {
        self(arg).start_ = self(arg).current_ = {x0, y0};
        self(arg).pen_.rectangle({x0, y0}, {x1, y1});
    }

    void line(kx_point to, bool on_curve)
    {
        current_ = to;
        pen_.line_to(to, on_curve);
    }

    /// Judges a curve by the legs from its ends to their control points.
    bool is_flat(kx_point first_leg, kx_point last_leg) const
    {
        const auto extent = [](kx_point leg) { return std::max(std::abs(leg.x), std::abs(leg.y)); };
        return std::max(extent(first_leg), extent(last_leg)) < flatness_;
    }

    void cubic(kx_point p1, kx_point p2, kx_point p3, int depth)
    {
        if (depth == max_depth || is_flat(p1 - current_, p3 - p2))
            return line(p3, true);

        const kx_point p01 = midpoint(current_, p1), p12 = midpoint(p1, p2), p23 = midpoint(p2, p3);
        const kx_point p012 = midpoint(p01, p12), p123 = midpoint(p12, p23);
        cubic(p01, p012, midpoint(p012, p123), depth + 1);
        cubic(p123, p23, p3, depth + 1);
    }

    void quadratic(kx_point p1, kx_point p2, int depth)
    {
        if (depth == max_depth || is_flat(p1 - current_, p2 - p1))
            return line(p2, true);

        const kx_point p01 = midpoint(current_, p1), p12 = midpoint(p1, p2);
        quadratic(p01, midpoint(p01, p12), depth + 1);
        quadratic(p12, p2, depth + 1);
    }

    Pen &pen_;
    float flatness_;
    kx_point start_{}, current_{};
};

} // namespace kx
