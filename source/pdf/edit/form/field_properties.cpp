// The type of a field, and how it looks.
#include "kelvo/pdf/annot.h"
#include "pdf/edit/annot/default_appearance.h"
#include "pdf/edit/form/field_tree.h"

namespace {

/// A field is of a type when it has that FT, all of the `set` flags and none of the `clear` ones.
struct FieldType {
    pdf_widget_type type;
    const char *name;
    int set = 0;
    int clear = 0;
};

constexpr FieldType field_types[] = {
    {PDF_WIDGET_PUSHBUTTON, "Btn", PDF_FIELD_PUSHBUTTON},
    {PDF_WIDGET_CHECKBOX, "Btn", 0, PDF_FIELD_PUSHBUTTON | PDF_FIELD_RADIO},
    {PDF_WIDGET_RADIOBUTTON, "Btn", PDF_FIELD_RADIO, PDF_FIELD_PUSHBUTTON},
    {PDF_WIDGET_TEXT, "Tx"},
    {PDF_WIDGET_LISTBOX, "Ch", 0, PDF_FIELD_COMBO},
    {PDF_WIDGET_COMBOBOX, "Ch", PDF_FIELD_COMBO},
    {PDF_WIDGET_SIGNATURE, "Sig"},
};

/// The file stores the first letter. The first is the default.
constexpr const char *border_styles[] = {"Solid", "Dashed", "Beveled", "Inset", "Underline"};

constexpr int display_flags = PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_PRINT | PDF_ANNOT_IS_NO_VIEW;

int flags_of_display(int display)
{
    switch (display) {
    case PDF_DISPLAY_VISIBLE:
        return PDF_ANNOT_IS_PRINT;
    case PDF_DISPLAY_HIDDEN:
        return PDF_ANNOT_IS_HIDDEN;
    case PDF_DISPLAY_NO_VIEW:
        return PDF_ANNOT_IS_PRINT | PDF_ANNOT_IS_NO_VIEW;
    default:
        return 0;
    }
}

pdf_field_display display_of_flags(int flags)
{
    if (flags & PDF_ANNOT_IS_HIDDEN)
        return PDF_DISPLAY_HIDDEN;
    if (flags & PDF_ANNOT_IS_PRINT)
        return flags & PDF_ANNOT_IS_NO_VIEW ? PDF_DISPLAY_NO_VIEW : PDF_DISPLAY_VISIBLE;
    return flags & PDF_ANNOT_IS_NO_VIEW ? PDF_DISPLAY_HIDDEN : PDF_DISPLAY_NO_PRINT;
}

pdf_obj *first_widget(kx_context *ctx, pdf_obj *field)
{
    pdf::Visited visited{ctx};
    while (!pdf::is_widget(ctx, field) && visited.first_visit(field))
        field = pdf_array_get(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), 0);
    return field;
}

pdf::Rgb to_rgb(kx_context *ctx, pdf_obj *color)
{
    const auto component = [&](int index) { return pdf_array_get_real(ctx, color, index); };
    const auto without_ink = [&](int index) { return 1 - std::min(1.0f, component(index) + component(3)); };
    switch (pdf_array_len(ctx, color)) {
    case 3:
        return {component(0), component(1), component(2)};
    case 4:
        return {without_ink(0), without_ink(1), without_ink(2)};
    default:
        return {component(0), component(0), component(0)};
    }
}

} // namespace

int pdf_get_field_flags(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    return pdf_to_int(ctx, pdf_get_inheritable(ctx, doc, field, PDF_NAME(Ff)));
}

pdf_widget_type pdf_field_type(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    const int flags = pdf_get_field_flags(ctx, doc, field);
    const std::string_view name = pdf::name_of(ctx, pdf_get_inheritable(ctx, doc, field, PDF_NAME(FT)));
    for (const FieldType &candidate : field_types) {
        if (name == candidate.name && (flags & (candidate.set | candidate.clear)) == candidate.set)
            return candidate.type;
    }
    return PDF_WIDGET_NONE;
}

void pdf_set_field_type(kx_context *ctx, pdf_document *, pdf_obj *field, int type)
{
    const FieldType *wanted = std::ranges::find(field_types, type, &FieldType::type);
    if (wanted == std::end(field_types))
        return;

    pdf_dict_put_name(ctx, field, PDF_NAME(FT), wanted->name);
    if (wanted->set || wanted->clear) {
        const int flags = pdf_dict_get_int(ctx, field, PDF_NAME(Ff));
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), (flags & ~wanted->clear) | wanted->set);
    }
}

const char *pdf_form_get_border_style(kx_context *ctx, pdf_document *, pdf_obj *field)
{
    const char *name = pdf_to_name(ctx, pdf::get(ctx, field, PDF_NAME(BS), PDF_NAME(S)));
    for (const char *style : border_styles) {
        if (style[0] == name[0])
            return style;
    }
    return border_styles[0];
}

void pdf_form_put_border_style(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *style)
{
    if (std::ranges::find(border_styles, std::string_view{style}) == std::end(border_styles))
        return;
    const char initial[] = {style[0], '\0'};
    pdf_dict_put_name(ctx, pdf::ensure_dict(ctx, field, PDF_NAME(BS)), PDF_NAME(S), initial);
    pdf_form_mark_tree_dirty(ctx, doc, field);
}

pdf_field_display pdf_form_get_display(kx_context *ctx, pdf_document *, pdf_obj *field)
{
    return display_of_flags(pdf_dict_get_int(ctx, first_widget(ctx, field), PDF_NAME(F)));
}

void pdf_form_put_display(kx_context *ctx, pdf_document *, pdf_obj *field, int display)
{
    pdf::for_each_field(ctx, field, [&](pdf_obj *node) {
        if (!pdf::is_widget(ctx, node))
            return;
        const int other_flags = pdf_dict_get_int(ctx, node, PDF_NAME(F)) & ~display_flags;
        pdf_dict_put_int(ctx, node, PDF_NAME(F), other_flags | flags_of_display(display));
    });
}

void pdf_form_put_caption(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *caption)
{
    if (pdf_field_type(ctx, doc, field) != PDF_WIDGET_PUSHBUTTON)
        return;
    pdf_dict_put_text_string(ctx, pdf::ensure_dict(ctx, field, PDF_NAME(MK)), PDF_NAME(CA), caption);
    pdf_form_mark_tree_dirty(ctx, doc, field);
}

void pdf_form_put_fill_color(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *color)
{
    pdf_dict_put(ctx, pdf::ensure_dict(ctx, field, PDF_NAME(MK)), PDF_NAME(BG), color);
    pdf_form_mark_tree_dirty(ctx, doc, field);
}

void pdf_form_put_text_color(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *color)
{
    const pdf::Rgb rgb = to_rgb(ctx, color);
    const char *inherited = pdf_to_str_buf(ctx, pdf_get_inheritable(ctx, doc, field, PDF_NAME(DA)));
    pdf::put_recolored_default_appearance(ctx, field, inherited, rgb);
    pdf_form_mark_tree_dirty(ctx, doc, field);
}
