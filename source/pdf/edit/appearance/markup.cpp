// The appearances of text markup: one shape for each quadrilateral around the marked text.
#include "pdf/edit/appearance/generators.h"
#include "runtime/points.h"

namespace pdf {
namespace {

// In heights of the quadrilateral.
constexpr float line_width = 1.0f / 16;
constexpr float underline_rise = 1.0f / 7;
constexpr float strike_out_rise = 3.0f / 7;
constexpr float squiggle_rise = 1.0f / 7;

// How often these fit into that height.
constexpr float bulges_per_height = 4.2425f;
constexpr float squiggle_steps_per_height = 7;

// A squiggle that would need more points is drawn straight.
constexpr int max_points_per_quad = 65536;
constexpr int max_points_per_annot = 16 * max_points_per_quad;

/// The point that lies `fraction` of the way from one to another.
kx_point between(kx_point from, kx_point to, float fraction)
{
    return from + (to - from) * fraction;
}

float height_of(const kx_quad &quad)
{
    return kx::length_of(quad.ul - quad.ll);
}

/// Calls `draw` with each quadrilateral, and makes the rectangle enclose them all.
void for_each_quad(Appearance &out, auto draw)
{
    pdf_obj *numbers = out.entry(PDF_NAME(QuadPoints));
    const int count = kx::divide_up(pdf_array_len(out.ctx, numbers), numbers_per_quad);
    out.rect = kx_empty_rect;
    for (int i = 0; i < count; ++i) {
        const kx_quad quad = quad_at(out.ctx, numbers, i);
        out.rect = kx_union_rect(out.rect, kx_expand_rect(kx_rect_from_quad(quad), height_of(quad) * line_width));
        draw(quad);
    }
}

void add_multiply_state(Appearance &out)
{
    pdf_obj *state = pdf_dict_put_dict(out.ctx, out.new_resources(PDF_NAME(ExtGState)), PDF_NAME(H), 2);
    pdf_dict_put(out.ctx, state, PDF_NAME(Type), PDF_NAME(ExtGState));
    pdf_dict_put(out.ctx, state, PDF_NAME(BM), PDF_NAME(Multiply));
    if (const float opacity = pdf_annot_opacity(out.ctx, out.annot); opacity < 1)
        pdf_dict_put_real(out.ctx, state, PDF_NAME(ca), opacity);
}

/// Fills the quadrilateral with both ends rounded outwards, like the stroke of a marker pen.
void fill_bulging_quad(Appearance &out, const kx_quad &quad)
{
    const kx_point base = quad.lr - quad.ll;
    const float length = kx::length_of(base);
    const auto [u, v] = length > 0 ? base * (height_of(quad) / bulges_per_height) / length : kx_point{0, 0};
    const kx_quad controls{
        .ul = {quad.ul.x - u + v, quad.ul.y - u - v},
        .ur = {quad.ur.x + u + v, quad.ur.y - u + v},
        .ll = {quad.ll.x - u - v, quad.ll.y + u - v},
        .lr = {quad.lr.x + u - v, quad.lr.y + u + v},
    };

    out.move_to(quad.ll);
    out.curve_to(controls.ll, controls.ul, quad.ul);
    out.line_to(quad.ur);
    out.curve_to(controls.ur, controls.lr, quad.lr);
    out.write("f\n");
    out.rect = kx_union_rect(out.rect, kx_rect_from_quad(controls));
}

void stroke_rules(Appearance &out, float rise)
{
    for_each_quad(out, [&](const kx_quad &quad) {
        out.set_line_width(height_of(quad) * line_width);
        out.move_to(between(quad.ll, quad.ul, rise));
        out.line_to(between(quad.lr, quad.ur, rise));
        out.write("S\n");
    });
}

/// Continues the path along the lower edge, and returns the number of points that took.
int write_zigzag(Appearance &out, const kx_quad &quad, int max_points)
{
    const float length = kx::length_of(quad.lr - quad.ll);
    const float step = height_of(quad) / squiggle_steps_per_height;
    if (length == 0)
        return 0;
    if (!(step > 0 && length / step <= static_cast<float>(max_points))) {
        out.line_to(quad.lr);
        return 0;
    }

    int count = 0;
    for (float done = 0; done < length; ++count) {
        done += step;
        const kx_point bottom = between(quad.ll, quad.lr, done / length);
        const kx_point top = between(quad.ul, quad.ur, done / length);
        out.line_to(count % 2 == 0 ? between(bottom, top, squiggle_rise) : bottom);
    }
    return count;
}

} // namespace

void draw_highlight(Appearance &out)
{
    add_multiply_state(out);
    out.set_color(Paint::fill, out.entry(PDF_NAME(C)));
    out.write("/H gs\n");
    for_each_quad(out, [&](const kx_quad &quad) { fill_bulging_quad(out, quad); });
}

void draw_underline(Appearance &out)
{
    out.set_color(Paint::stroke, out.entry(PDF_NAME(C)));
    stroke_rules(out, underline_rise);
}

void draw_strike_out(Appearance &out)
{
    out.set_color(Paint::stroke, out.entry(PDF_NAME(C)));
    if (pdf_array_len(out.ctx, out.entry(PDF_NAME(QuadPoints))) > 0)
        stroke_rules(out, strike_out_rise);
}

void draw_squiggly(Appearance &out)
{
    out.set_color(Paint::stroke, out.entry(PDF_NAME(C)));
    int points_left = max_points_per_annot;
    for_each_quad(out, [&](const kx_quad &quad) {
        out.set_line_width(height_of(quad) * line_width);
        out.move_to(quad.ll);
        points_left -= write_zigzag(out, quad, std::min(points_left, max_points_per_quad));
        out.write("S\n");
    });
}

} // namespace pdf
