// The appearances of free text, and of the widgets of text and choice fields: text on a background, in a border.
#include "kelvo/pdf/form.h"
#include "pdf/edit/appearance/generators.h"
#include "pdf/edit/appearance/text.h"
#include "pdf/edit/form/actions.h"

namespace pdf {
namespace {

/// Extra room between the text of a field and its left and right edges.
constexpr float field_side_padding = 2;

/// Gives the appearance a space of its own, turned by `rotation` degrees, and returns the box that fills it.
TextBox start_box(Appearance &out, pdf_obj *rotation)
{
    const int degrees = pdf_to_int(out.ctx, rotation);
    TextBox box{.width = out.rect.x1 - out.rect.x0,
                .height = out.rect.y1 - out.rect.y0,
                .quadding = pdf_annot_quadding(out.ctx, out.annot)};
    if (degrees == 90 || degrees == 270)
        std::swap(box.width, box.height);

    out.matrix = kx_rotate(static_cast<float>(degrees));
    out.bbox = {0, 0, box.width, box.height};
    return box;
}

void fill_background(Appearance &out, const TextBox &box, pdf_obj *color)
{
    if (!out.set_color(Paint::fill, color))
        return;
    out.rectangle(0, 0, box.width, box.height);
    out.write("f\n");
}

void stroke_border(Appearance &out, const TextBox &box, float border)
{
    out.rectangle(border / 2, border / 2, box.width - border, box.height - border);
    out.write("S\n");
}

/// Returns the width that the border takes up: one without a colour is not there.
float stroke_field_border(Appearance &out, const TextBox &box)
{
    const float border = pdf_annot_border(out.ctx, out.annot);
    out.set_line_width(border);
    if (border > 0) {
        if (!out.set_color(Paint::stroke, out.entry(PDF_NAME(MK), PDF_NAME(BC))))
            return 0;
        stroke_border(out, box, border);
    }
    return border;
}

void draw_field(Appearance &out, std::string_view value)
{
    kx_context *ctx = out.ctx;
    pdf_document *doc = out.annot->page->doc;
    TextBox box = start_box(out, out.entry(PDF_NAME(MK), PDF_NAME(R)));

    out.write("/Tx BMC\nq\n");
    fill_background(out, box, out.entry(PDF_NAME(MK), PDF_NAME(BG)));
    const float border = stroke_field_border(out, box);

    const int flags = pdf_get_field_flags(ctx, doc, out.annot->obj);
    if (flags & PDF_FIELD_COMB) {
        box.comb_cells = pdf_to_int(ctx, pdf_get_inheritable(ctx, doc, out.annot->obj, PDF_NAME(MaxLen)));
    } else {
        box.margin = {2 * border + field_side_padding, 2 * border};
        box.multiline = flags & PDF_FIELD_MULTILINE;
    }
    write_text_in_box(out, value, default_appearance_of(ctx, out.annot), box);
    out.write("Q\nEMC\n");
}

} // namespace

void draw_free_text(Appearance &out)
{
    const DefaultAppearance style = default_appearance_of(out.ctx, out.annot);
    TextBox box = start_box(out, out.entry(PDF_NAME(Rotate)));
    fill_background(out, box, out.entry(PDF_NAME(C)));

    const float border = pdf_annot_border(out.ctx, out.annot);
    out.set_line_width(border);
    if (border > 0) {
        out.print("%g %g %g RG\n", style.color[0], style.color[1], style.color[2]);
        stroke_border(out, box, border);
    }

    box.margin = {2 * border, 2 * border};
    box.multiline = true;
    write_text_in_box(out, pdf_annot_contents(out.ctx, out.annot), style, box);
}

void draw_widget(Appearance &out)
{
    kx_context *ctx = out.ctx;
    pdf_document *doc = out.annot->page->doc;
    pdf_obj *field = out.annot->obj;

    pdf_obj *type = pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT));
    if (pdf_name_eq(ctx, type, PDF_NAME(Tx)))
        draw_field(out, formatted_field_value(ctx, doc, field).get());
    else if (pdf_name_eq(ctx, type, PDF_NAME(Ch)))
        draw_field(out, kx::own(ctx, pdf_field_value(ctx, doc, field)).get());
    else
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot create appearance stream for %s widgets", pdf_to_name(ctx, type));
}

} // namespace pdf
