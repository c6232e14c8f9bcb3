// The appearances that have a fixed design: icons, the caret and stamps. Each centres itself on the annotation.
#include "pdf/edit/appearance/generators.h"
#include "pdf/edit/appearance/icons.h"
#include "pdf/edit/appearance/text.h"
#include "runtime/points.h"

namespace pdf {
namespace {

// Icons are drawn in a square of 16 units and shown at 18, so they appear 1.125 times as large.
constexpr float icon_design_size = 16;
constexpr float icon_shown_size = 18;
constexpr float caret_width = 20;
constexpr float caret_height = 14;
constexpr float stamp_width = 190;
constexpr float stamp_height = 50;
constexpr float stamp_tilt_degrees = 0.6f;

// `stamp` is the name to match and `text` what is printed. The baseline counts up from the lower
// edge of the 190 by 50 design.
struct StampLine {
    std::string_view stamp;
    std::string_view text;
    float baseline = 17;
    float size = 20;
};

constexpr StampLine stamp_lines[] = {
    {"Approved", "APPROVED", 13, 30},
    {"AsIs", "AS IS", 13, 30},
    {"Confidential", "CONFIDENTIAL"},
    {"Departmental", "DEPARTMENTAL"},
    {"Draft", "DRAFT", 13, 30},
    {"Experimental", "EXPERIMENTAL"},
    {"Expired", "EXPIRED", 13, 30},
    {"Final", "FINAL", 13, 30},
    {"ForComment", "FOR COMMENT"},
    {"ForPublicRelease", "FOR PUBLIC", 26, 18},
    {"ForPublicRelease", "RELEASE", 8.5f, 18},
    {"NotApproved", "NOT APPROVED"},
    {"NotForPublicRelease", "NOT FOR", 26, 18},
    {"NotForPublicRelease", "PUBLIC RELEASE", 8.5f, 18},
    {"Sold", "SOLD", 13, 30},
    {"TopSecret", "TOP SECRET", 14, 26},
};

kx_point centre_of(kx_rect rect)
{
    return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
}

void write_stamp_line(Appearance &out, const BaseFont &font, const StampLine &line)
{
    out.write("BT\n");
    out.print("/Times %g Tf\n", line.size);
    // Centres the text: if it is 150 wide at this size, it starts at (190 - 150) / 2 = 20.
    out.print("%g %g Td\n", (stamp_width - font.width_of(line.text) * line.size) / 2, line.baseline);
    write_string(out, line.text);
    out.write(" Tj\nET\n");
}

/// A stamp that is not one of the standard ones shows its name.
void write_stamp_text(Appearance &out, const BaseFont &font, std::string_view name)
{
    bool is_standard = false;
    // Goes on after a match, because names such as ForPublicRelease have two entries, one for each
    // line of text.
    for (const StampLine &line : stamp_lines) {
        if (line.stamp == name) {
            write_stamp_line(out, font, line);
            is_standard = true;
        }
    }
    if (!is_standard)
        write_stamp_line(out, font, {name, name});
}

/// Shrinks one side of the rectangle until it has the proportions of a stamp.
kx_rect fit_stamp(kx_rect rect)
{
    const float sx = (rect.x1 - rect.x0) / stamp_width;
    const float sy = (rect.y1 - rect.y0) / stamp_height;
    const kx_point centre = centre_of(rect);
    // A rectangle of 380 by 200 has the scales 2 and 4, so it keeps its width and becomes 100 high
    // around the same centre.
    if (sy >= sx)
        return {rect.x0, centre.y - stamp_height / 2 * sx, rect.x1, centre.y + stamp_height / 2 * sx};
    return {centre.x - stamp_width / 2 * sy, rect.y0, centre.x + stamp_width / 2 * sy, rect.y1};
}

} // namespace

void draw_icon(Appearance &out)
{
    if (!out.set_color(Paint::fill, out.entry(PDF_NAME(C))))
        out.write("1 g\n");
    // The frame is inset by half its line width, so its outer edge falls exactly on 0 and 16.
    out.write("1 w\n0.5 0.5 15 15 re b\n");
    // Black has to be set after the frame is painted. The matrix turns y downwards, as the icons
    // expect, and maps their square from (0, 0)-(8, 8) to (4, 12)-(12, 4), the middle of the
    // frame.
    out.write("0 g\n1 0 0 -1 4 12 cm\n");
    out.write(icon_operators(pdf_annot_icon_name(out.ctx, out.annot)));

    // Only the centre of the old rectangle matters; its size is replaced.
    out.rect = kx::rect_around(centre_of(out.rect), icon_shown_size / 2, icon_shown_size / 2);
    out.bbox = {0, 0, icon_design_size, icon_design_size};
}

void draw_caret(Appearance &out)
{
    // Without a colour nothing is written, and the caret is filled in black, the initial colour of
    // PDF.
    out.set_color(Paint::fill, out.entry(PDF_NAME(C)));
    out.write("0 0 m\n10 0 10 7 10 14 c\n10 7 10 0 20 0 c\nf");

    out.rect = kx::rect_around(centre_of(out.rect), caret_width / 2, caret_height / 2);
    out.bbox = {0, 0, caret_width, caret_height};
}

void draw_stamp(Appearance &out)
{
    const BaseFont font{out.ctx, "Times-Bold"};
    // The name must match the /Times that write_stamp_line selects.
    font.add_to(out, "Times");

    // The fill colour is for the text and the stroke colour for the frame.
    out.set_color(Paint::fill, out.entry(PDF_NAME(C)));
    out.set_color(Paint::stroke, out.entry(PDF_NAME(C)));
    const kx_matrix tilt = kx_rotate(stamp_tilt_degrees);
    out.print("%M cm\n", &tilt);
    // The tilt raises the right end of the frame by about 2 units, to roughly 49 with half the
    // line width, which still fits into the height of 50.
    out.write("2 w\n2 2 186 44 re\nS\n");
    write_stamp_text(out, font, pdf_annot_icon_name(out.ctx, out.annot));

    out.rect = fit_stamp(out.rect);
    out.bbox = {0, 0, stamp_width, stamp_height};
}

} // namespace pdf
