/*
 * Fills a triangle with colours interpolated between its corners, one row at a time.
 * kx_fill_gouraud_triangle sorts the corners by y and splits the triangle at the middle one. The
 * long side runs from top to bottom through both halves, while each half has a short side of its
 * own. paint_rows steps both sides down together, and paint_span interpolates between them across
 * the row.
 */
#include "render/paint/gouraud.h"

#include "render/paint/layout.h"
#include "support/checked.h"

#include <cmath>

namespace kx {
namespace {

/// Colour values are in 16.16 fixed point.
constexpr int fraction_bits = 16;
constexpr float fixed_one = 1 << fraction_bits;
// Just below 256, so that shifting out the fraction gives at most 255.
constexpr int max_value = (256 << fraction_bits) - 1;

/// Half the range of an int, so that the width of any span fits.
constexpr float max_x = 1 << 29;

/// One side of a triangle, followed from row to row.
template <class Layout>
class Side {
public:
    // `from` must lie above `to`, or the division fails. The callers see to that by building a
    // side only if at least one row falls between its corners.
    Side(Layout layout, const kx_vertex &from, const kx_vertex &to, int y) : layout_{layout}
    {
        const float per_row = 1 / (to.p.y - from.p.y);
        // Jumps straight to row y, which may be far below the corner if the box cuts off the top.
        // From y 2.5 to 12.5, row 3 starts at 0.05 of the way.
        const float done = (static_cast<float>(y) - from.p.y) * per_row;
        x_ = from.p.x + done * (to.p.x - from.p.x);
        x_step_ = per_row * (to.p.x - from.p.x);
        for (int i = 0; i < layout.colors(); ++i) {
            const float change = to.c[i] - from.c[i];
            values_[i] = saturate<int>((from.c[i] + done * change) * fixed_one);
            steps_[i] = saturate<int>(per_row * change * fixed_one);
        }
    }

    int x() const { return static_cast<int>(clamp(x_, -max_x, max_x)); }
    /// Rounding can take a value just beyond those of the corners.
    int value(int i) const { return std::clamp(values_[i], 0, max_value); }

    void step_down()
    {
        x_ += x_step_;
        // The step after the last row can leave the range, so the addition must be free of signed
        // overflow; `value` clamps what is read.
        for (int i = 0; i < layout_.colors(); ++i)
            values_[i] = wrapping_add(values_[i], steps_[i]);
    }

private:
    Layout layout_;
    float x_, x_step_;
    std::array<int, KX_MAX_COLORS> values_, steps_;
};

template <class Layout>
void paint_span(Layout layout, kx_pixmap &dest, kx_irect box, int y, const Side<Layout> &left,
                const Side<Layout> &right)
{
    const int begin = std::max(left.x(), box.x0);
    const int end = std::min(right.x(), box.x1);
    if (begin >= end)
        return;

    std::array<int, KX_MAX_COLORS> values, steps;
    for (int i = 0; i < layout.colors(); ++i) {
        // Cannot divide by zero, as begin < end implies that left.x() < right.x().
        steps[i] = (right.value(i) - left.value(i)) / (right.x() - left.x());
        // Skips the part left of the box. From 0 at x 10 to 100 at x 20 the step is 10, and a box
        // that starts at 13 begins with 30.
        values[i] = left.value(i) + (begin - left.x()) * steps[i];
    }

    // One component at a time: GCC 12 vectorises the loop over whole pixels of four colours and alpha into code that
    // repeats the first two colours in the last two.
    uint8_t *const first = pixel_at(dest, begin, y);
    const int width = end - begin;
    for (int i = 0; i < layout.colors(); ++i) {
        int value = values[i];
        uint8_t *component = first + i;
        for (int x = 0; x < width; ++x, component += layout.size()) {
            *component = static_cast<uint8_t>(value >> fraction_bits);
            // Needs no clamping: the step was rounded towards zero, so the value stays between
            // those of the two sides up to the last pixel.
            value += steps[i];
        }
    }
    if constexpr (Layout::alpha) {
        uint8_t *alpha = first + layout.colors();
        for (int x = 0; x < width; ++x, alpha += layout.size())
            *alpha = 255;
    }
}

// The long side comes by reference, so that the lower half goes on where the upper one stopped.
template <class Layout>
void paint_rows(Layout layout, kx_pixmap &dest, kx_irect box, int begin, int end, Side<Layout> &long_side,
                Side<Layout> short_side)
{
    for (int y = begin; y < end; ++y) {
        // Either side may be the left one, depending on where the middle corner lies. If they
        // meet, the span is empty.
        const bool long_is_left = long_side.x() < short_side.x();
        paint_span(layout, dest, box, y, long_is_left ? long_side : short_side, long_is_left ? short_side : long_side);
        long_side.step_down();
        short_side.step_down();
    }
}

} // namespace
} // namespace kx

void kx_fill_gouraud_triangle(kx_pixmap &dest, kx_irect box, const kx_vertex &a, const kx_vertex &b, const kx_vertex &c)
{
    std::array corners{&a, &b, &c};
    const auto is_finite = [](const kx_vertex *vertex) {
        return std::isfinite(vertex->p.x) && std::isfinite(vertex->p.y);
    };
    box = kx::overlap(box, dest);
    // A NaN has no place in an order, so the sort below could not cope with one.
    if (kx_is_empty_irect(box) || !std::ranges::all_of(corners, is_finite))
        return;

    std::ranges::sort(corners, {}, [](const kx_vertex *vertex) { return vertex->p.y; });
    const kx_vertex &top = *corners[0], &middle = *corners[1], &bottom = *corners[2];

    // Rows are sampled at whole values of y.
    const auto first_row_from = [&](const kx_vertex &vertex) {
        // Rounding up for both the first row and the end makes the ranges half-open, so triangles
        // that share a corner height do not both paint its row. Corners at 2.3, 5 and 7.8 give
        // rows 3 and 4 above and 5 to 7 below.
        return std::clamp(kx::saturate<int>(std::ceil(vertex.p.y)), box.y0, box.y1);
    };
    const int upper = first_row_from(top), lower = first_row_from(middle), end = first_row_from(bottom);
    // The triangle lies between two rows or outside the box. This also guarantees that the long
    // side has a height.
    if (upper == end)
        return;

    kx::with_layout(kx::format_of(dest), [&](auto layout) {
        kx::Side long_side{layout, top, bottom, upper};
        // A flat top has no rows here, and its short side, which would divide by zero, is not
        // built. The long side then still stands at `upper`, which equals `lower`.
        if (upper < lower)
            kx::paint_rows(layout, dest, box, upper, lower, long_side, {layout, top, middle, upper});
        if (lower < end)
            kx::paint_rows(layout, dest, box, lower, end, long_side, {layout, middle, bottom, lower});
    });
}
