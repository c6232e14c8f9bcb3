// The appearances of lines, rectangles, ellipses, polygons and ink.
#include "pdf/edit/appearance/generators.h"
#include "runtime/points.h"

#include <algorithm>
#include <numbers>

namespace pdf {
namespace {

/// How far the control points of a quarter circle lie from its ends, in radii.
constexpr float circle_factor = 0.551915f;

// The sizes of line endings, in line widths.
constexpr float marker_radius = 2.5f;
constexpr float arrow_length = 8.8f;
constexpr float arrow_half_width = 4.5f;
constexpr float butt_half_length = 3;
constexpr float slash_half_length = 5;
constexpr float slash_tilt = std::numbers::pi_v<float> / 6;

/// An annotation strokes only with a colour and a width above 0; without them its outline is not drawn at all.
struct Pen {
    // Kept even if nothing is stroked, since the generators also use it for insets and margins.
    float width;
    bool strokes;
    bool fills;

    // The operators b and s close the path before stroking, and f closes it implicitly. With
    // nothing to paint, n is still needed to end the path.
    const char *close_and_paint() const
    {
        if (fills)
            return strokes ? "b" : "f";
        return strokes ? "s" : "n";
    }
    // Leaves the path open and ignores `fills`, as a line or an open arrow has no inside.
    const char *paint_open() const { return strokes ? "S" : "n"; }
};

/// The width of BS, or else the third number of the older Border array, or else 1.
float border_width(const Appearance &out)
{
    constexpr int width_in_border = 2; // After the two corner radii.
    pdf_obj *old_border = out.entry(PDF_NAME(Border));
    // A Border of [0 0 3] gives 3, but only if BS has no W; a shorter array is ignored.
    if (out.entry(PDF_NAME(BS), PDF_NAME(W)) || pdf_array_len(out.ctx, old_border) <= width_in_border)
        return pdf_annot_border(out.ctx, out.annot);
    // A negative width counts as 0, which means no stroke.
    return std::max(pdf_to_real(out.ctx, pdf_array_get(out.ctx, old_border, width_in_border)), 0.0f);
}

// Writes the pen's state, so it has to run before the first path operator.
Pen start_stroking(Appearance &out)
{
    const float width = border_width(out);
    // A width of 0 is not written, because PDF takes it as the thinnest line the device can draw,
    // not as no line.
    if (width > 0)
        out.set_line_width(width);
    const bool has_color = out.set_color(Paint::stroke, out.entry(PDF_NAME(C)));
    return {width, width > 0 && has_color, false};
}

Pen start_stroking_and_filling(Appearance &out)
{
    Pen pen = start_stroking(out);
    pen.fills = out.set_color(Paint::fill, out.entry(PDF_NAME(IC)));
    return pen;
}

// Four curves, one for each quarter, from the top clockwise with y pointing up. For a radius of 10
// the control points lie about 5.52 from the ends of each quarter.
void write_ellipse(Appearance &out, kx_point centre, float rx, float ry)
{
    const auto [x, y] = centre;
    const float dx = circle_factor * rx;
    const float dy = circle_factor * ry;
    out.move_to({x, y + ry});
    out.curve_to({x + dx, y + ry}, {x + rx, y + dy}, {x + rx, y});
    out.curve_to({x + rx, y - dy}, {x + dx, y - ry}, {x, y - ry});
    out.curve_to({x - dx, y - ry}, {x - rx, y - dy}, {x - rx, y});
    out.curve_to({x - rx, y + dy}, {x - dx, y + ry}, {x, y + ry});
}

// Turns the vector by an angle in radians, from the x axis towards the y axis.
kx_point rotate(kx_point v, float angle)
{
    const float cos = std::cos(angle);
    const float sin = std::sin(angle);
    return {v.x * cos - v.y * sin, v.x * sin + v.y * cos};
}

float angle_of(kx_point direction)
{
    return std::atan2(direction.y, direction.x);
}

/// Draws what sits on one end of a line, and grows the rectangle to hold it.
class LineEnd {
public:
    LineEnd(Appearance &out, Pen pen, kx_point tip) : out_{out}, pen_{pen}, tip_{tip} {}

    /// `inward` is the unit vector from the tip along the line.
    void draw(pdf_line_ending style, kx_point inward)
    {
        switch (style) {
        case PDF_ANNOT_LE_NONE:
            return;
        case PDF_ANNOT_LE_SQUARE:
            return draw_marker(square);
        case PDF_ANNOT_LE_CIRCLE:
            return draw_marker(circle);
        case PDF_ANNOT_LE_DIAMOND:
            return draw_marker(diamond);
        case PDF_ANNOT_LE_OPEN_ARROW:
            return draw_arrow(inward, pen_.paint_open());
        case PDF_ANNOT_LE_CLOSED_ARROW:
            return draw_arrow(inward, pen_.close_and_paint());
        case PDF_ANNOT_LE_R_OPEN_ARROW:
            // The reversed arrows differ only in direction: their arms run outwards past the tip
            // instead of back over the line.
            return draw_arrow(-inward, pen_.paint_open());
        case PDF_ANNOT_LE_R_CLOSED_ARROW:
            return draw_arrow(-inward, pen_.close_and_paint());
        case PDF_ANNOT_LE_BUTT:
            // A quarter turn of the direction: for (1, 0) and a width of 1, half the bar is (0,
            // 3), so it reaches 3 to each side.
            return draw_bar(kx_point{-inward.y, inward.x} * scaled(butt_half_length));
        case PDF_ANNOT_LE_SLASH:
            // Leans 30 degrees away from the perpendicular: for the direction (1, 0) and a width
            // of 1, half the bar is about (2.5, 4.33).
            return draw_bar(rotate({0, scaled(slash_half_length)}, angle_of(inward) - slash_tilt));
        }
    }

private:
    using Outline = void(Appearance &out, kx_point centre, float radius);

    static void square(Appearance &out, kx_point centre, float radius)
    {
        out.rectangle(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
    }

    static void circle(Appearance &out, kx_point centre, float radius) { write_ellipse(out, centre, radius, radius); }

    // The last side is left out, since each operator that paints markers closes the path or does
    // not draw it.
    static void diamond(Appearance &out, kx_point centre, float radius)
    {
        out.move_to({centre.x, centre.y + radius});
        out.line_to({centre.x + radius, centre.y});
        out.line_to({centre.x, centre.y - radius});
        out.line_to({centre.x - radius, centre.y});
    }

    /// Endings grow with the line, but stay visible on a thin one.
    float scaled(float size) const { return size * std::max(pen_.width, 1.0f); }

    void include(kx_point a, kx_point b)
    {
        out_.rect = kx_include_point_in_rect(kx_include_point_in_rect(out_.rect, a), b);
    }

    void draw_marker(Outline *outline)
    {
        const float radius = scaled(marker_radius);
        outline(out_, tip_, radius);
        out_.print("%s\n", pen_.close_and_paint());
        include(tip_ - kx_point{radius, radius}, tip_ + kx_point{radius, radius});
    }

    void draw_arrow(kx_point arm_direction, const char *paint_operator)
    {
        const float angle = angle_of(arm_direction);
        // The arm is laid out along the x axis and then turned. At angle 0 and a width of 1 it
        // ends at (8.8, 4.5) from the tip.
        const kx_point left = tip_ + rotate({scaled(arrow_length), scaled(arrow_half_width)}, angle);
        const kx_point right = tip_ + rotate({scaled(arrow_length), -scaled(arrow_half_width)}, angle);
        out_.move_to(left);
        out_.line_to(tip_);
        out_.line_to(right);
        out_.print("%s\n", paint_operator);
        // The tip needs no adding, because draw_line has already put both ends of the line into
        // the rectangle.
        include(left, right);
        out_.rect = kx_expand_rect(out_.rect, pen_.width);
    }

    void draw_bar(kx_point half)
    {
        out_.move_to(tip_ + half);
        out_.line_to(tip_ - half);
        out_.print("%s\n", pen_.paint_open());
        include(tip_ + half, tip_ - half);
    }

    Appearance &out_;
    Pen pen_;
    kx_point tip_;
};

/// Writes a subpath through the points of an array, and adds them to `bounds`.
void write_polyline(Appearance &out, pdf_obj *numbers, std::optional<kx_rect> &bounds)
{
    const int count = count_points(out.ctx, numbers);
    for (int i = 0; i < count; ++i) {
        const kx_point point = point_at(out.ctx, numbers, i);
        // Each array starts its own subpath, so several can share one path without being joined.
        if (i == 0)
            out.move_to(point);
        else
            out.line_to(point);
        // Starting from the first point keeps the origin out of the bounds. They carry over from
        // call to call, which draw_ink uses to enclose all its strokes.
        bounds = bounds ? kx_include_point_in_rect(*bounds, point) : kx::rect_around(point);
    }
}

void draw_vertices(Appearance &out, bool closed)
{
    const Pen pen = start_stroking(out);
    std::optional<kx_rect> bounds;
    write_polyline(out, out.entry(PDF_NAME(Vertices)), bounds);
    // Without points there is no path to paint.
    if (bounds)
        out.write(closed ? pen.close_and_paint() : pen.paint_open());
    // Replaces the stored Rect. The margin is a full line width, although a straight edge reaches
    // only half of that, which leaves some room for corners.
    out.rect = bounds ? kx_expand_rect(*bounds, pen.width) : kx_empty_rect;
}

} // namespace

void draw_line(Appearance &out)
{
    const Pen pen = start_stroking_and_filling(out);
    const kx_point start = point_at(out.ctx, out.entry(PDF_NAME(L)), 0);
    const kx_point end = point_at(out.ctx, out.entry(PDF_NAME(L)), 1);
    out.move_to(start);
    out.line_to(end);
    // The line is painted before its endings, so that a filled ending covers the tip of the line.
    out.print("%s\n", pen.paint_open());
    // Has to be set before the endings are drawn, since LineEnd only enlarges it.
    out.rect = kx_include_point_in_rect(kx::rect_around(start), end);

    if (pdf_array_len(out.ctx, out.entry(PDF_NAME(LE))) == 2) {
        const float length = kx::length_of(end - start);
        // If both ends coincide, a fixed direction avoids dividing by 0 and still gives the
        // endings a unit vector.
        const kx_point direction = length > 0 ? (end - start) / length : kx_point{1, 0};
        LineEnd{out, pen, start}.draw(pdf_annot_line_start_style(out.ctx, out.annot), direction);
        // Seen from this end, inward is the opposite direction.
        LineEnd{out, pen, end}.draw(pdf_annot_line_end_style(out.ctx, out.annot), -direction);
    }
    out.rect = kx_expand_rect(out.rect, std::max(pen.width, 1.0f));
}

void draw_square(Appearance &out)
{
    const Pen pen = start_stroking_and_filling(out);
    const auto [x0, y0, x1, y1] = out.rect;
    // Inset by the whole width on every side: a Rect 100 wide with a line of 2 gives a side of 96
    // from 2 to 98, and the stroke covers 1 to 99. The Rect itself stays as it is.
    out.rectangle(x0 + pen.width, y0 + pen.width, x1 - x0 - 2 * pen.width, y1 - y0 - 2 * pen.width);
    out.write(pen.close_and_paint());
}

void draw_circle(Appearance &out)
{
    const Pen pen = start_stroking_and_filling(out);
    const auto [x0, y0, x1, y1] = out.rect;
    // The same inset as for the square: 100 wide with a line of 2 gives a radius of 48 around 50.
    const float rx = (x1 - x0) / 2 - pen.width;
    const float ry = (y1 - y0) / 2 - pen.width;
    write_ellipse(out, {x0 + pen.width + rx, y0 + pen.width + ry}, rx, ry);
    out.write(pen.close_and_paint());
}

void draw_polygon(Appearance &out)
{
    draw_vertices(out, true);
}

void draw_polyline(Appearance &out)
{
    draw_vertices(out, false);
}

// Gathers all strokes in one path and paints it once, so one pen and one rectangle serve the whole
// drawing.
void draw_ink(Appearance &out)
{
    const Pen pen = start_stroking(out);
    std::optional<kx_rect> bounds;
    for (pdf_obj *stroke : items(out.ctx, out.entry(PDF_NAME(InkList))))
        write_polyline(out, stroke, bounds);
    out.write(pen.paint_open());
    out.rect = kx_expand_rect(bounds.value_or(kx_empty_rect), pen.width);
}

} // namespace pdf
