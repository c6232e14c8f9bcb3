#include "render/scan/stroker.h"

#include "support/checked.h"

#include <limits>
#include <numbers>

namespace kx {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float epsilon = std::numeric_limits<float>::epsilon();
constexpr int max_circle_vertices = 4096;

/// Segments shorter than this have no direction to speak of; it is about the root of epsilon.
constexpr float least_length = 0.00034f;

constexpr float dot_product(kx_point a, kx_point b)
{
    return a.x * b.x + a.y * b.y;
}

/// The angle whose chord stays within `flatness` of its arc.
float arc_step_for(float radius, float flatness)
{
    const float step = 2 * std::numbers::sqrt2_v<float> * std::sqrt(flatness / std::abs(radius));
    return clamp(step, 2 * pi / max_circle_vertices, 2 * pi);
}

kx_point perpendicular(kx_point direction, float length)
{
    return kx_point{direction.y, -direction.x} * (length / std::sqrt(dot_product(direction, direction)));
}

} // namespace

Stroker::Stroker(const EdgeSink &sink, const kx_stroke_state &style, float line_width, float flatness, bool dashed)
    : sink_{sink}, style_{style}, half_width_{line_width * 0.5f}, arc_step_{arc_step_for(half_width_, flatness)},
      dashed_{dashed}, start_cap_{style.start_cap}
{
}

void Stroker::move_to(kx_point p)
{
    end_subpath(style_.end_cap);
    begin_subpath(p, style_.start_cap);
}

void Stroker::start_dash(kx_point p)
{
    end_subpath(style_.dash_cap);
    begin_subpath(p, style_.dash_cap);
}

void Stroker::line_to(kx_point p, bool on_curve)
{
    const kx_point from = last_.to;
    const std::optional normal = normal_of(p - from);
    if (!normal) {
        if (drawn_ == Drawn::nothing && (start_cap_ == KX_LINECAP_ROUND || dashed_))
            drawn_ = Drawn::dot;
        return;
    }

    const Segment segment{from, p, *normal};
    if (drawn_ == Drawn::segments)
        draw_join(last_, segment, on_curve && last_on_curve_);
    else
        first_ = segment;

    // As a rectangle, a horizontal rule cannot fall between two lines of samples.
    if (p.y != from.y || !sink_.try_rectangle(p + *normal, from - *normal)) {
        sink_.edge(from - *normal, p - *normal);
        sink_.edge(p + *normal, from + *normal);
    }
    drawn_ = Drawn::segments;
    last_ = segment;
    last_on_curve_ = on_curve;
}

void Stroker::close()
{
    if (drawn_ == Drawn::segments) {
        line_to(first_.from, false);
        draw_join(last_, first_, false);
    } else if (drawn_ == Drawn::dot) {
        draw_dot(first_.from);
    }
    sink_.end_subpath();
    begin_subpath(first_.from, start_cap_);
}

int Stroker::dash_cap_cost() const
{
    return style_.dash_cap == KX_LINECAP_ROUND ? steps_around(pi) : 1;
}

void Stroker::begin_subpath(kx_point p, kx_linecap cap)
{
    start_cap_ = cap;
    drawn_ = Drawn::nothing;
    first_ = last_ = {p, p};
    last_on_curve_ = false;
}

void Stroker::end_subpath(kx_linecap cap)
{
    if (drawn_ == Drawn::segments) {
        draw_cap(first_.reversed(), start_cap_);
        draw_cap(last_, cap);
    } else if (drawn_ == Drawn::dot) {
        draw_dot(first_.from);
    }
    sink_.end_subpath();
}

/// Nothing for a direction that is too short.
std::optional<kx_point> Stroker::normal_of(kx_point direction) const
{
    // Along the axes the result is exact, so that sides stay parallel to them.
    if (direction.x == 0 && std::abs(direction.y) > least_length)
        return kx_point{direction.y > 0 ? half_width_ : -half_width_, 0};
    if (direction.y == 0 && std::abs(direction.x) > least_length)
        return kx_point{0, direction.x > 0 ? -half_width_ : half_width_};
    if (dot_product(direction, direction) >= epsilon)
        return perpendicular(direction, half_width_);
    return std::nullopt;
}

int Stroker::steps_around(float angle) const
{
    return saturate<int>(std::ceil(angle / arc_step_));
}

void Stroker::draw_chain(std::initializer_list<kx_point> points) const
{
    for (const kx_point *p = points.begin() + 1; p != points.end(); ++p)
        sink_.edge(p[-1], p[0]);
}

/// Draws from one point to another in `steps` edges, whose vertices are given by their fraction of the way.
void Stroker::draw_curved(kx_point from, kx_point to, int steps, auto point_at) const
{
    for (int i = 1; i < steps; ++i) {
        const kx_point next = point_at(static_cast<float>(i) / static_cast<float>(steps));
        sink_.edge(std::exchange(from, next), next);
    }
    sink_.edge(from, to);
}

void Stroker::draw_join(const Segment &before, const Segment &after, bool within_curve) const
{
    const kx_point b = after.from;
    const kx_point in = before.to - before.from, out = after.to - after.from;
    const float cross = out.x * in.y - in.x * out.y;

    // A turn the other way is the same join travelled backwards. Either way its outside lies opposite these normals.
    const kx_point n0 = cross < 0 ? -after.normal : before.normal;
    const kx_point n1 = cross < 0 ? -before.normal : after.normal;

    // Going through the corner keeps the inside right even when a segment is shorter than the stroke is wide.
    if (within_curve)
        sink_.edge(b + n1, b + n0);
    else
        draw_chain({b + n1, b, b + n0});

    const bool goes_straight_on = cross * cross < epsilon && dot_product(in, out) >= 0;
    const kx_linejoin join = goes_straight_on ? KX_LINEJOIN_BEVEL : style_.line_join;
    if (join == KX_LINEJOIN_ROUND)
        draw_arc(b, -n0, -n1);
    else if (join == KX_LINEJOIN_MITER || join == KX_LINEJOIN_MITER_XPS)
        draw_miter(b, n0, n1, join == KX_LINEJOIN_MITER_XPS && cross != 0);
    else
        sink_.edge(b - n0, b - n1);
}

/// A miter that passes the limit is bevelled, or with `may_clip` cut off at the limit.
void Stroker::draw_miter(kx_point corner, kx_point n0, kx_point n1, bool may_clip) const
{
    const kx_point from = corner - n0, to = corner - n1;
    const kx_point middle = midpoint(n0, n1);
    const float middle_squared = dot_product(middle, middle);
    const float width_squared = half_width_ * half_width_;
    const float limit = style_.miter_limit;
    const bool within_limit = width_squared <= middle_squared * limit * limit;
    if (!(middle_squared > 0) || (!within_limit && !may_clip))
        return sink_.edge(from, to);

    const float stretch = width_squared / middle_squared;
    const kx_point tip = corner - middle * stretch;
    if (within_limit)
        return draw_chain({from, tip, to});

    const float cut = (stretch - limit * half_width_ / std::sqrt(middle_squared)) / (stretch - 1);
    if (!std::isfinite(cut))
        return sink_.edge(from, to);
    draw_chain({from, tip + (from - tip) * cut, tip + (to - tip) * cut, to});
}

/// From one offset to another, by falling angle.
void Stroker::draw_arc(kx_point centre, kx_point from, kx_point to) const
{
    // Most round joins lie between the pieces of a curve and take one edge. Up to a right angle a cosine stays below
    // 1 - 0.4 angle^2, so this finds them without trigonometry.
    const float radius = std::abs(half_width_);
    if (dot_product(from, to) > radius * radius * std::max(1 - arc_step_ * arc_step_ * 0.4f, 0.0f))
        return sink_.edge(centre + from, centre + to);

    float start = std::atan2(from.y, from.x);
    const float end = std::atan2(to.y, to.x);
    if (end > start)
        start += 2 * pi;

    draw_curved(centre + from, centre + to, steps_around(start - end), [&](float fraction) {
        const float angle = start + (end - start) * fraction;
        return centre + kx_point{std::cos(angle), std::sin(angle)} * radius;
    });
}

/// Caps the end at which a segment arrives.
void Stroker::draw_cap(const Segment &segment, kx_linecap cap) const
{
    const kx_point end = segment.to, side = segment.normal;
    const kx_point ahead{-side.y, side.x};
    switch (cap) {
    case KX_LINECAP_BUTT:
        return sink_.edge(end - side, end + side);
    case KX_LINECAP_SQUARE:
        return draw_chain({end - side, end - side + ahead, end + side + ahead, end + side});
    case KX_LINECAP_TRIANGLE:
        return draw_chain({end - side, end + ahead, end + side});
    case KX_LINECAP_ROUND:
        return draw_curved(end - side, end + side, steps_around(pi), [&](float fraction) {
            return end - side * std::cos(pi * fraction) + ahead * std::sin(pi * fraction);
        });
    }
}

void Stroker::draw_dot(kx_point centre) const
{
    const auto point_at = [&](float fraction) {
        return centre + kx_point{-std::cos(2 * pi * fraction), std::sin(2 * pi * fraction)} * half_width_;
    };
    draw_curved(point_at(0), point_at(0), std::max(steps_around(2 * pi), 3), point_at);
}

} // namespace kx
