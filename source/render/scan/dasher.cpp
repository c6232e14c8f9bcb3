#include "render/scan/dasher.h"

#include <numeric>

namespace kx {
namespace {

/// A segment with more dashes than this is stroked solid. Round caps count by their edges.
constexpr int max_dashes = 1 << 20;

/// A part of a segment, as fractions of the way along it.
struct Interval {
    double begin = 0, end = 1;

    /// Narrows it to where one coordinate, which runs from `from` to `to`, lies between two limits.
    void keep_within(double from, double to, double low, double high)
    {
        if ((from < low && to < low) || (from > high && to > high))
            end = -1;
        if (from < low || from > high)
            begin = std::max(begin, (std::clamp(from, low, high) - from) / (to - from));
        if (to < low || to > high)
            end = std::min(end, (std::clamp(to, low, high) - from) / (to - from));
    }
};

kx_point point_along(kx_point from, kx_point to, double fraction)
{
    if (fraction == 1)
        return to;
    const auto along = [fraction](double a, double b) { return static_cast<float>(a + (b - a) * fraction); };
    return {along(from.x, to.x), along(from.y, to.y)};
}

double distance_between(kx_point a, kx_point b)
{
    const double dx = double{b.x} - a.x;
    const double dy = double{b.y} - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

DashPattern::DashPattern(const kx_stroke_state &style)
    : entries_{style.dash_list, static_cast<size_t>(std::max(style.dash_len, 0))},
      length_{std::accumulate(entries_.begin(), entries_.end(), 0.0f)}, start_phase_{style.dash_phase}
{
}

/// Less than a period is ever left to pass. The count of steps only guards against negative and vanishing entries.
void DashPattern::leave_passed_entries(auto has_passed)
{
    for (size_t steps = 0; steps <= 2 * entries_.size() && has_passed(entries_[index_]); ++steps) {
        const double beyond = -rest_of_entry();
        next_entry();
        phase_ = beyond;
    }
}

void DashPattern::restart()
{
    index_ = 0;
    on_ = true;
    phase_ = std::fmod(start_phase_, period());
    leave_passed_entries([this](float entry) { return phase_ > 0 && phase_ >= entry; });
}

void DashPattern::next_entry()
{
    index_ = index_ + 1 == entries_.size() ? 0 : index_ + 1;
    on_ = !on_;
    phase_ = 0;
}

void DashPattern::skip(double distance, bool cross_border)
{
    phase_ = std::fmod(phase_ + distance, period());
    if (phase_ < 0)
        phase_ += period();
    leave_passed_entries([&](float entry) { return cross_border ? phase_ >= entry : phase_ > entry; });
}

void Dasher::move_to(kx_point p)
{
    start_ = current_ = p;
    pattern_.restart();
    if (pattern_.is_on())
        stroker_.move_to(p);
}

void Dasher::line_to(kx_point p, bool on_curve)
{
    abort_check_.step(ctx_);
    const kx_point from = std::exchange(current_, p);
    const double length = distance_between(from, p);
    if (!std::isfinite(length))
        return;

    Interval seen;
    seen.keep_within(from.x, p.x, reach_.x0, reach_.x1);
    seen.keep_within(from.y, p.y, reach_.y0, reach_.y1);
    if (seen.begin > seen.end) {
        skip_to(p, length, true, on_curve);
    } else {
        const kx_point entry = point_along(from, p, seen.begin);
        if (seen.begin > 0)
            skip_to(entry, length * seen.begin, true, on_curve);
        dash_between(entry, point_along(from, p, seen.end), length * (seen.end - seen.begin), on_curve);
        if (seen.end < 1)
            skip_to(p, length * (1 - seen.end), false, on_curve);
    }
    if (pattern_.is_on())
        stroker_.line_to(p, on_curve);
}

/// Draws up to a point while the pattern is on; while it is off, begins the next dash there.
void Dasher::travel_to(kx_point p, bool on_curve)
{
    if (pattern_.is_on())
        stroker_.line_to(p, on_curve);
    else
        stroker_.start_dash(p);
}

void Dasher::skip_to(kx_point p, double distance, bool cross_border, bool on_curve)
{
    travel_to(p, on_curve);
    pattern_.skip(distance, cross_border);
    travel_to(p, on_curve);
}

void Dasher::dash_between(kx_point from, kx_point to, double distance, bool on_curve)
{
    if (pattern_.entries_along(distance) * stroker_.dash_cap_cost() > max_dashes) {
        travel_to(from, on_curve);
        stroker_.line_to(to, on_curve);
        pattern_.skip(distance, false);
        return;
    }

    // The count ends a pattern whose negative entries keep it from getting anywhere.
    double used = 0;
    for (int count = 0; count < 2 * max_dashes && distance - used > pattern_.rest_of_entry(); ++count) {
        used += pattern_.rest_of_entry();
        travel_to(distance > 0 ? point_along(from, to, used / distance) : from, on_curve);
        pattern_.next_entry();
    }
    pattern_.advance(distance - used);
}

} // namespace kx
