/*
 * Turns a path into edges in a rasteriser, for a fill or a stroke, and returns the bounds of those
 * edges cut to the scissor. PathFlattener walks the path and drives a pen: a Filler passes edges
 * straight to the sink, while a Stroker gets the lines directly or through a Dasher. The
 * rasteriser is reset first, and the pen must be finished before the bounds are read, as a fill's
 * last closing edge is added only then.
 */
#include "render/scan/flatten.h"

#include "render/scan/dasher.h"
#include "render/scan/stroker.h"

namespace kx {
namespace {

/// The pen that fills: every subpath is closed, whether or not the path says so.
class Filler {
public:
    explicit Filler(const EdgeSink &sink) : sink_{sink} {}

    void move_to(kx_point p)
    {
        // Ends the subpath before, closing it if it was left open. On the first call both points
        // are still zero, so no edge is added.
        finish();
        start_ = current_ = p;
    }

    void line_to(kx_point p, bool /*on_curve*/ = false)
    {
        sink_.edge(current_, p);
        current_ = p;
    }

    void close()
    {
        if (current_.x != start_.x || current_.y != start_.y)
            line_to(start_);
    }

    void rectangle(kx_point first, kx_point opposite)
    {
        move_to(first);
        // If the sink takes the rectangle whole, the pen is still at `first`, so the next finish()
        // adds no edge.
        if (sink_.try_rectangle(first, opposite))
            return;
        line_to({opposite.x, first.y});
        line_to(opposite);
        line_to({first.x, opposite.y});
        close();
    }

    void finish()
    {
        close();
        sink_.end_subpath();
    }

private:
    EdgeSink sink_;
    kx_point start_{}, current_{};
};

/// A pattern too fine to be seen is stroked solid.
bool is_visible_pattern(float length, kx_matrix ctm)
{
    constexpr float least_length = 0.01f;
    constexpr float least_pixels = 0.5f;
    // At a scale of 2, a length of 0.2 covers 0.4 pixels and counts as too fine, while 0.25 covers
    // 0.5 and is dashed.
    return length >= least_length && length * kx_matrix_max_expansion(ctm) >= least_pixels;
}

/// The part of user space from which a stroke can reach the rasteriser's clip.
kx_rect reach_of_clip(const kx_rasterizer &rast, kx_matrix inverse, float line_width)
{
    const kx_rect clip = kx_transform_rect(kx_rasterizer_clip_rect(rast), inverse);
    // A negative width would otherwise shrink the box.
    const float margin = std::abs(line_width);
    return {clip.x0 - margin, clip.y0 - margin, clip.x1 + margin, clip.y1 + margin};
}

kx_irect painted_box(const kx_rasterizer &rast, kx_irect scissor)
{
    return kx_intersect_irect(kx_rasterizer_edge_bounds(rast), scissor);
}

} // namespace
} // namespace kx

kx_irect kx_flatten_path_for_fill(kx_context *ctx, kx_rasterizer &rast, const kx_path *path, kx_matrix ctm,
                                  float flatness, kx_irect scissor)
{
    kx_reset_rasterizer(rast, scissor);
    kx::Filler filler{{ctx, rast, ctm}};
    kx::PathFlattener{filler, flatness}.walk(ctx, path);
    filler.finish();
    return kx::painted_box(rast, scissor);
}

kx_irect kx_flatten_path_for_stroke(kx_context *ctx, kx_rasterizer &rast, const kx_path *path,
                                    const kx_stroke_state &stroke, kx_matrix ctm, float flatness, float line_width,
                                    kx_irect scissor)
{
    kx_reset_rasterizer(rast, scissor);
    if (!std::isfinite(line_width))
        return kx_empty_irect;

    const kx::DashPattern pattern{stroke};
    kx_matrix inverse;
    // Without dashes `inverse` stays unset. It is read only when `dashed` holds, which implies
    // that the inversion here succeeded.
    if (stroke.dash_len > 0 && (pattern.length() == 0 || kx_try_invert_matrix(&inverse, ctm) != 0))
        return kx_empty_irect;

    const bool dashed = stroke.dash_len > 0 && kx::is_visible_pattern(pattern.length(), ctm);
    kx::Stroker stroker{{ctx, rast, ctm}, stroke, line_width, flatness, dashed};
    if (dashed) {
        kx::Dasher dasher{ctx, stroker, pattern, kx::reach_of_clip(rast, inverse, line_width)};
        kx::PathFlattener{dasher, flatness}.walk(ctx, path);
    } else {
        kx::PathFlattener{stroker, flatness}.walk(ctx, path);
    }
    stroker.finish();
    return kx::painted_box(rast, scissor);
}
