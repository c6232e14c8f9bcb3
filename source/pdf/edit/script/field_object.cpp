// The script objects that stand for form fields.
#include "pdf/edit/form/field_tree.h"
#include "pdf/edit/script/natives.h"
#include "support/ascii.h"

namespace pdf {
namespace {

// Slot 0 is `this`. The pointer is borrowed from that object, and is null when push_field was
// given null.
pdf_obj *this_field(scr_state *state)
{
    return static_cast<pdf_obj *>(scr_get_userdata(state, 0, field_class));
}

// Gives back the count that push_field took. It can run whenever the interpreter discards the
// object, even in scr_destroy, so the bridge's context must be valid then.
void drop_field(scr_state *state, void *field)
{
    pdf_drop_obj(bridge_of(state).ctx, static_cast<pdf_obj *>(field));
}

/// The components of a script's colour, such as ["RGB", 1, 0, 0], in a PDF array. Null when it has none.
Obj to_color_array(scr_state *state, int index)
{
    Obj array;
    // The first element names the colour space and is not copied: ["RGB", 1, 0, 0] has length 4
    // and yields the three numbers 1, 0, 0. ["T"] has length 1 and leaves the array null.
    const int length = scr_get_length(state, index);
    if (length > 1)
        array = {bridge_of(state).ctx, call_library(state, pdf_new_array, 4)};

    for (int i = 1; i < length; ++i) {
        scr_get_index(state, index, i);
        // The number is read before the element is popped, and only then does the library get it.
        const auto component = static_cast<float>(scr_to_number(state, -1));
        scr_pop(state, 1);
        call_library(state, [&](kx_context *ctx, pdf_document *) { pdf_array_push_real(ctx, array.get(), component); });
    }
    return array;
}

void get_value(scr_state *state)
{
    // The library hands over the text, which is freed here once the interpreter has been given it.
    const auto value = kx::own(bridge_of(state).ctx, call_library(state, pdf_field_value, this_field(state)));
    scr_push_utf8(state, value.get());
}

void set_value(scr_state *state)
{
    pdf_obj *field = this_field(state);
    // The conversion is an argument, so it is over before call_library enters the library. It may
    // itself run script code, such as an object's toString.
    call_library(state, pdf_form_store_value, field, scr_to_utf8(state, 1));
}

void get_border_style(scr_state *state)
{
    scr_push_literal(state, call_library(state, pdf_form_get_border_style, this_field(state)));
}

/// The constants of the object `border` are in lower case, so a first letter of either case will do.
void set_border_style(scr_state *state)
{
    pdf_obj *field = this_field(state);
    const char *text = scr_to_utf8(state, 1);
    call_library(state, [&](kx_context *ctx, pdf_document *doc) {
        // The first letter is changed, so this works on a copy and leaves the interpreter's text
        // alone: "dashed" becomes "Dashed". An empty text has only its NUL there, which stays.
        const auto style = kx::own(ctx, kx::copy_string(ctx, text));
        *style = static_cast<char>(kx::to_upper(*style));
        pdf_form_put_border_style(ctx, doc, field, style.get());
    });
}

/// Colours can only be set.
void get_color(scr_state *state)
{
    this_field(state);
    // Reading a colour is no error; the script just sees undefined.
    scr_push_undefined(state);
}

// The library function is a template argument, so each instance is a plain function of the state
// alone, as the interpreter requires.
template <auto put_color>
void set_color(scr_state *state)
{
    pdf_obj *field = this_field(state);
    // A colour without components is passed on as null.
    const Obj color = to_color_array(state, 1);
    call_library(state, put_color, field, color.get());
}

void get_display(scr_state *state)
{
    scr_push_number(state, call_library(state, pdf_form_get_display, this_field(state)));
}

void set_display(scr_state *state)
{
    pdf_obj *field = this_field(state);
    call_library(state, pdf_form_put_display, field, scr_to_integer(state, 1));
}

void get_name(scr_state *state)
{
    pdf_obj *field = this_field(state);
    // Declared outside the lambda so that the name is still there to push afterwards. The lambda
    // is needed because decoded_full_name does not take the document, as the other form of
    // call_library expects.
    kx::Owned<char> name;
    call_library(state, [&](kx_context *ctx, pdf_document *) { name = decoded_full_name(ctx, field); });
    scr_push_utf8(state, name.get());
}

void set_name(scr_state *state)
{
    this_field(state);
    kx_warn(bridge_of(state).ctx, "Unexpected call to field_setName");
}

void button_set_caption(scr_state *state)
{
    pdf_obj *field = this_field(state);
    call_library(state, pdf_form_put_caption, field, scr_to_utf8(state, 1));
}

} // namespace

void push_field(scr_state *state, pdf_obj *field)
{
    // The new object takes the prototype from the top of the stack, so this comes first.
    scr_get_registry(state, field_class);
    scr_push_userdata(state, field_class, field, drop_field);
    // Counted only once the object exists: if making it raises a script error, no count is left
    // over.
    pdf_keep_obj(bridge_of(state).ctx, field);
}

// Must run before the first push_field, which looks the prototype up in the registry. Field
// objects share these members through it.
void define_field_prototype(scr_state *state)
{
    scr_push_new_object(state);
    define_accessor(state, "Field.value", get_value, set_value);
    define_accessor(state, "Field.borderStyle", get_border_style, set_border_style);
    define_accessor(state, "Field.textColor", get_color, set_color<pdf_form_put_text_color>);
    define_accessor(state, "Field.fillColor", get_color, set_color<pdf_form_put_fill_color>);
    define_accessor(state, "Field.display", get_display, set_display);
    define_accessor(state, "Field.name", get_name, set_name);
    define_method(state, "Field.buttonSetCaption", button_set_caption, 1);
    scr_set_registry(state, field_class);
}

} // namespace pdf
