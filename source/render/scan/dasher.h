// The pen that cuts a stroke into dashes (ISO 32000-1, 8.4.3.6).
#pragma once

#include "render/scan/stroker.h"

#include <span>

namespace kx {

/// A dash pattern, and a position in it. Distances are doubles, in which a short dash still counts on a long line.
class DashPattern {
public:
    explicit DashPattern(const kx_stroke_state &style);

    /// The sum of the entries.
    float length() const { return length_; }
    /// About how many entries lie along a distance.
    double entries_along(double distance) const { return distance / length_ * static_cast<double>(entries_.size()); }

    bool is_on() const { return on_; }
    double rest_of_entry() const { return entries_[index_] - phase_; }

    /// Goes back to where the pattern stands at the start of a subpath.
    void restart();
    void next_entry();
    /// Moves along without leaving the entry.
    void advance(double distance) { phase_ += distance; }
    /// Moves along by any distance. A position on the border of two entries stays in the first unless `cross_border`.
    void skip(double distance, bool cross_border);

private:
    /// With an odd number of entries, on and off change places every second time through them.
    double period() const { return entries_.size() % 2 == 0 ? length_ : 2.0 * length_; }
    void leave_passed_entries(auto has_passed);

    std::span<const float> entries_;
    float length_;
    float start_phase_;

    size_t index_ = 0;
    double phase_ = 0; ///< How much of that entry is behind.
    bool on_ = true;
};

/// Feeds a stroker the dashes of a path. Outside `reach`, where nothing can be seen, it only keeps the pattern in step.
class Dasher {
public:
    Dasher(kx_context *ctx, Stroker &stroker, const DashPattern &pattern, kx_rect reach)
        : ctx_{ctx}, stroker_{stroker}, pattern_{pattern}, reach_{reach}
    {
    }

    void move_to(kx_point p);
    void line_to(kx_point p, bool on_curve);
    void close() { line_to(start_, false); }

private:
    void travel_to(kx_point p, bool on_curve);
    void skip_to(kx_point p, double distance, bool cross_border, bool on_curve);
    void dash_between(kx_point from, kx_point to, double distance, bool on_curve);

    kx_context *ctx_;
    Stroker &stroker_;
    DashPattern pattern_;
    kx_rect reach_;
    kx_point start_{}, current_{};
    /// The gaps and the dashes out of reach draw nothing, so the edges alone would not look at the abort.
    AbortCheck abort_check_{segments_per_abort_check};
};

} // namespace kx
