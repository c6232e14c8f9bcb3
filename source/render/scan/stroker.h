// The pen that strokes (ISO 32000-1, 8.5.3.2).
#pragma once

#include "render/scan/outline.h"

#include <optional>

namespace kx {

/// Outlines a stroke with edges that all wind the same way: the two sides of each segment, the joins between them and
/// the caps at the ends. The pieces overlap, so the outline is filled by the non-zero rule.
class Stroker {
public:
    /// In a dashed stroke, a dash of no length shows as a dot whatever its cap.
    Stroker(const EdgeSink &sink, const kx_stroke_state &style, float line_width, float flatness, bool dashed);

    void move_to(kx_point p);
    void line_to(kx_point p, bool on_curve);
    void close();

    /// Like move_to, but the stroke so far ends with the dash cap, and the next begins with it.
    void start_dash(kx_point p);

    /// Caps the last subpath.
    void finish() { end_subpath(style_.end_cap); }

    /// The edges that one dash cap takes.
    int dash_cap_cost() const;

private:
    enum class Drawn { nothing, dot, segments };

    struct Segment {
        kx_point from, to;
        kx_point normal; ///< From the middle of the stroke to its side.

        Segment reversed() const { return {to, from, -normal}; }
    };

    void begin_subpath(kx_point p, kx_linecap cap);
    void end_subpath(kx_linecap cap);

    std::optional<kx_point> normal_of(kx_point direction) const;
    int steps_around(float angle) const;
    void draw_chain(std::initializer_list<kx_point> points) const;
    void draw_join(const Segment &before, const Segment &after, bool within_curve) const;
    void draw_miter(kx_point corner, kx_point n0, kx_point n1, bool may_clip) const;
    void draw_arc(kx_point centre, kx_point from, kx_point to) const;
    void draw_cap(const Segment &segment, kx_linecap cap) const;
    void draw_curved(kx_point from, kx_point to, int steps, auto point_at) const;
    void draw_dot(kx_point centre) const;

    EdgeSink sink_;
    const kx_stroke_state &style_;
    float half_width_;
    float arc_step_; ///< The angle that one edge of a round piece may span.
    bool dashed_;

    // The open subpath.
    kx_linecap start_cap_;
    Drawn drawn_ = Drawn::nothing;
    Segment first_{}, last_{}; ///< Until there is a segment, their ends are the subpath's start.
    bool last_on_curve_ = false;
};

} // namespace kx
