// The properties of annotations, other than their geometry.
#include "pdf/edit/annot/properties.h"

#include "kelvo/pdf/form.h"
#include "pdf/edit/annot/kinds.h"

namespace property = pdf::property;

namespace {

// Anything but a number reads as 1, the default for both border width and opacity; a stored 0
// stays 0.
float number_or_one(kx_context *ctx, pdf_obj *obj)
{
    return pdf_is_number(ctx, obj) ? pdf_to_real(ctx, obj) : 1;
}

// Maps all values other than centre and right to left, so 3 and -1 both become 0. Reading and
// writing both pass through here.
int valid_quadding(int quadding)
{
    return quadding == pdf::align_centre || quadding == pdf::align_right ? quadding : pdf::align_left;
}

// Either output may be null, so a caller can ask for the count alone. Only the first `count`
// floats are written: a gray colour sets components[0] and leaves the other three as they were.
void get_color(kx_context *ctx, pdf_obj *array, int *n, float *components)
{
    const pdf::AnnotColor color = pdf::to_annot_color(ctx, array);
    if (n)
        *n = color.count;
    if (components)
        std::copy_n(color.components.begin(), color.count, components);
}

// Both checks come before the array is made, so a refused colour leaves the annotation unchanged.
// A count of 0 stores an empty array, which means no colour, but still needs a pointer that is not
// null.
void set_color(kx_context *ctx, pdf_annot *annot, pdf_obj *key, int n, const float *components)
{
    // Stricter than reading: two components are refused here, while to_annot_color takes such an
    // array as gray.
    if (n != 0 && n != 1 && n != 3 && n != 4)
        kx_throw(ctx, KX_ERROR_GENERIC, "color must be 0, 1, 3 or 4 components");
    if (!components)
        kx_throw(ctx, KX_ERROR_GENERIC, "no color given");

    pdf::Obj array{ctx, pdf_new_array(ctx, annot->page->doc, n)};
    for (int i = 0; i < n; ++i)
        pdf_array_push_real(ctx, array.get(), components[i]);
    pdf::set_annot_entry(ctx, annot, key, std::move(array));
}

// Index 0 is the start of the line and index 1 its end.
pdf_line_ending line_ending_at(kx_context *ctx, pdf_obj *endings, int index)
{
    return pdf_line_ending_from_name(ctx, pdf_array_get(ctx, endings, index));
}

} // namespace

// Brings an array of another length to a valid count: 2 numbers read as gray from the first, 6 as
// CMYK from the first four. Components past the count stay 0.
pdf::AnnotColor pdf::to_annot_color(kx_context *ctx, pdf_obj *array)
{
    const int length = pdf_array_len(ctx, array);
    AnnotColor color{.count = length == 2 ? 1 : std::min(length, 4)};
    for (int i = 0; i < color.count; ++i)
        color.components[i] = pdf_array_get_real(ctx, array, i);
    return color;
}

// Takes the reference over and releases it on return. The flags are raised only once the entry has
// been stored.
void pdf::set_annot_entry(kx_context *ctx, pdf_annot *annot, pdf_obj *key, Obj value)
{
    pdf_dict_put(ctx, annot->obj, key, value.get());
    pdf_dirty_annot(ctx, annot);
}

int pdf_annot_flags(kx_context *ctx, pdf_annot *annot)
{
    return pdf_dict_get_int(ctx, annot->obj, PDF_NAME(F));
}

// Replaces the whole set of flags; to change one bit, combine it with what pdf_annot_flags
// returns.
void pdf_set_annot_flags(kx_context *ctx, pdf_annot *annot, int flags)
{
    pdf_dict_put_int(ctx, annot->obj, PDF_NAME(F), flags);
    pdf_dirty_annot(ctx, annot);
}

const char *pdf_annot_contents(kx_context *ctx, pdf_annot *annot)
{
    return pdf_dict_get_text_string(ctx, annot->obj, PDF_NAME(Contents));
}

void pdf_set_annot_contents(kx_context *ctx, pdf_annot *annot, const char *text)
{
    pdf_dict_put_text_string(ctx, annot->obj, PDF_NAME(Contents), text);
    // RC holds the same text in rich form and would otherwise still show the old wording.
    pdf_dict_del(ctx, annot->obj, PDF_NAME(RC));
    pdf_dirty_annot(ctx, annot);
}

// Looks at BS alone. The older Border array is considered by border_width in shapes.cpp, which
// falls back on this function.
float pdf_annot_border(kx_context *ctx, pdf_annot *annot)
{
    return number_or_one(ctx, pdf::get(ctx, annot->obj, PDF_NAME(BS), PDF_NAME(W)));
}

// Creates BS if needed and sets only its W, so a dash pattern or style stored there survives.
void pdf_set_annot_border(kx_context *ctx, pdf_annot *annot, float width)
{
    pdf_dict_put_real(ctx, pdf::ensure_dict(ctx, annot->obj, PDF_NAME(BS)), PDF_NAME(W), width);
    // Border is the older way to give a width, and BE adds a border effect; without them BS alone
    // describes the border.
    pdf_dict_del(ctx, annot->obj, PDF_NAME(Border));
    pdf_dict_del(ctx, annot->obj, PDF_NAME(BE));
    pdf_dirty_annot(ctx, annot);
}

float pdf_annot_opacity(kx_context *ctx, pdf_annot *annot)
{
    return number_or_one(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(CA)));
}

void pdf_set_annot_opacity(kx_context *ctx, pdf_annot *annot, float opacity)
{
    // An absent CA already means 1, so full opacity is stored by removing the entry.
    if (opacity == 1)
        pdf_dict_del(ctx, annot->obj, PDF_NAME(CA));
    else
        pdf_dict_put_real(ctx, annot->obj, PDF_NAME(CA), opacity);
    pdf_dirty_annot(ctx, annot);
}

int pdf_annot_quadding(kx_context *ctx, pdf_annot *annot)
{
    // A form field may take Q from its ancestors or the form's defaults; for other kinds only the
    // annotation's own entry counts.
    pdf_obj *quadding = pdf_annot_type(ctx, annot) == PDF_ANNOT_WIDGET
                            ? pdf_get_inheritable(ctx, annot->page->doc, annot->obj, PDF_NAME(Q))
                            : pdf_dict_get(ctx, annot->obj, PDF_NAME(Q));
    return valid_quadding(pdf_to_int(ctx, quadding));
}

void pdf_set_annot_quadding(kx_context *ctx, pdf_annot *annot, int quadding)
{
    pdf_dict_put_int(ctx, annot->obj, PDF_NAME(Q), valid_quadding(quadding));
    pdf_dirty_annot(ctx, annot);
}

// A color pointer that is not null needs room for four floats, whatever the count turns out to be.
void pdf_annot_color(kx_context *ctx, pdf_annot *annot, int *n, float color[4])
{
    get_color(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(C)), n, color);
}

// BG is the background colour among a widget's appearance characteristics; BC below is its border
// colour.
void pdf_annot_MK_BG(kx_context *ctx, pdf_annot *annot, int *n, float color[4])
{
    get_color(ctx, pdf::get(ctx, annot->obj, PDF_NAME(MK), PDF_NAME(BG)), n, color);
}

void pdf_annot_MK_BC(kx_context *ctx, pdf_annot *annot, int *n, float color[4])
{
    get_color(ctx, pdf::get(ctx, annot->obj, PDF_NAME(MK), PDF_NAME(BC)), n, color);
}

void pdf_set_annot_color(kx_context *ctx, pdf_annot *annot, int n, const float *color)
{
    set_color(ctx, annot, PDF_NAME(C), n, color);
}

int pdf_annot_has_interior_color(kx_context *ctx, pdf_annot *annot)
{
    return property::interior_color.is_allowed(ctx, annot);
}

void pdf_annot_interior_color(kx_context *ctx, pdf_annot *annot, int *n, float color[4])
{
    get_color(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(IC)), n, color);
}

// The key is worked out as an argument, so the kind of annotation is checked before the colour is.
void pdf_set_annot_interior_color(kx_context *ctx, pdf_annot *annot, int n, const float *color)
{
    set_color(ctx, annot, property::interior_color.checked_key(ctx, annot), n, color);
}

int pdf_annot_has_author(kx_context *ctx, pdf_annot *annot)
{
    return property::author.is_allowed(ctx, annot);
}

const char *pdf_annot_author(kx_context *ctx, pdf_annot *annot)
{
    return pdf_to_text_string(ctx, property::author.get(ctx, annot));
}

// checked_key runs before the write, and the annotation is marked only after it.
void pdf_set_annot_author(kx_context *ctx, pdf_annot *annot, const char *author)
{
    pdf_dict_put_text_string(ctx, annot->obj, property::author.checked_key(ctx, annot), author);
    pdf_dirty_annot(ctx, annot);
}

int pdf_annot_has_open(kx_context *ctx, pdf_annot *annot)
{
    return property::open.is_allowed(ctx, annot);
}

int pdf_annot_is_open(kx_context *ctx, pdf_annot *annot)
{
    return pdf_to_bool(ctx, property::open.get(ctx, annot));
}

void pdf_set_annot_is_open(kx_context *ctx, pdf_annot *annot, int is_open)
{
    pdf_dict_put_bool(ctx, annot->obj, property::open.checked_key(ctx, annot), is_open);
    pdf_dirty_annot(ctx, annot);
}

int pdf_annot_has_icon_name(kx_context *ctx, pdf_annot *annot)
{
    return property::icon_name.is_allowed(ctx, annot);
}

// A stored name wins; otherwise the kind decides. These defaults are looked up again when drawing,
// Draft among the stamp lines and the others among the icons, so a changed name has to exist there
// too.
const char *pdf_annot_icon_name(kx_context *ctx, pdf_annot *annot)
{
    if (pdf_obj *name = property::icon_name.get(ctx, annot))
        return pdf_to_name(ctx, name);

    switch (pdf_annot_type(ctx, annot)) {
    case PDF_ANNOT_STAMP:
        return "Draft";
    case PDF_ANNOT_FILE_ATTACHMENT:
        return "PushPin";
    case PDF_ANNOT_SOUND:
        return "Speaker";
    default:
        return "Note";
    }
}

void pdf_set_annot_icon_name(kx_context *ctx, pdf_annot *annot, const char *name)
{
    pdf_dict_put_name(ctx, annot->obj, property::icon_name.checked_key(ctx, annot), name);
    pdf_dirty_annot(ctx, annot);
}

int pdf_annot_has_line_ending_styles(kx_context *ctx, pdf_annot *annot)
{
    return property::line_endings.is_allowed(ctx, annot);
}

// Both outputs are written without a test, so neither may be null.
void pdf_annot_line_ending_styles(kx_context *ctx, pdf_annot *annot, pdf_line_ending *start, pdf_line_ending *end)
{
    pdf_obj *endings = property::line_endings.get(ctx, annot);
    *start = line_ending_at(ctx, endings, 0);
    *end = line_ending_at(ctx, endings, 1);
}

// Stores a new array for both ends at once. The key is checked before the array is allocated.
void pdf_set_annot_line_ending_styles(kx_context *ctx, pdf_annot *annot, pdf_line_ending start, pdf_line_ending end)
{
    pdf_obj *key = property::line_endings.checked_key(ctx, annot);
    pdf::Obj endings{ctx, pdf_new_array(ctx, annot->page->doc, 2)};
    pdf_array_push(ctx, endings.get(), pdf_name_from_line_ending(ctx, start));
    pdf_array_push(ctx, endings.get(), pdf_name_from_line_ending(ctx, end));
    pdf::set_annot_entry(ctx, annot, key, std::move(endings));
}

// Reads LE directly, without asking whether this kind of annotation has line endings.
pdf_line_ending pdf_annot_line_start_style(kx_context *ctx, pdf_annot *annot)
{
    return line_ending_at(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(LE)), 0);
}

pdf_line_ending pdf_annot_line_end_style(kx_context *ctx, pdf_annot *annot)
{
    return line_ending_at(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(LE)), 1);
}

// The two ends share one array, so the other end is read first and written back: with None and
// OpenArrow stored, setting the start to Circle gives Circle and OpenArrow. The setter for both
// checks the kind.
void pdf_set_annot_line_start_style(kx_context *ctx, pdf_annot *annot, pdf_line_ending start)
{
    pdf_set_annot_line_ending_styles(ctx, annot, start, pdf_annot_line_end_style(ctx, annot));
}

void pdf_set_annot_line_end_style(kx_context *ctx, pdf_annot *annot, pdf_line_ending end)
{
    pdf_set_annot_line_ending_styles(ctx, annot, pdf_annot_line_start_style(ctx, annot), end);
}
