// The values of fields: storing, calculating and resetting them.
#include "pdf/edit/form/actions.h"
#include "pdf/edit/form/field_tree.h"
#include "pdf/file/syntax/lexer.h"

#include <cstring>

namespace {

bool has_states(pdf_widget_type type)
{
    return type == PDF_WIDGET_CHECKBOX || type == PDF_WIDGET_RADIOBUTTON;
}

/// A change to a field that the user cannot edit, or that is never exported, does not call for saving.
void note_edit(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    if (!(pdf_get_field_flags(ctx, doc, field) & (PDF_FIELD_READONLY | PDF_FIELD_NOEXPORT)))
        doc->dirty = true;
}

/// Switches a check box or radio button to a state, or off when it has no appearance for that one.
void show_state(kx_context *ctx, pdf_obj *widget, const char *state)
{
    const bool has_state = pdf_dict_gets(ctx, pdf::get(ctx, widget, PDF_NAME(AP), PDF_NAME(N)), state);
    pdf_dict_put_name(ctx, widget, PDF_NAME(AS), has_state ? state : "Off");
}

/// The value belongs to the field that has the name, which several widgets may share.
pdf_obj *value_owner(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    pdf_obj *titled = pdf_form_titled_ancestor(ctx, doc, field);
    return titled ? titled : field;
}

/// A state is a name, and a name longer than the lexer reads would leave the saved file unreadable.
bool fits_a_name(const char *state)
{
    return strlen(state) <= pdf::longest_name;
}

/// That of a check box or radio button is the name of its state (ISO 32000-1, 12.7.4.2.3).
void put_value(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *text)
{
    pdf_obj *owner = value_owner(ctx, doc, field);
    if (has_states(pdf_field_type(ctx, doc, field))) {
        if (!fits_a_name(text)) {
            kx_warn(ctx, "ignoring a button state of more than %d bytes", pdf::longest_name);
            return;
        }
        pdf_dict_put_name(ctx, owner, PDF_NAME(V), text);
    } else
        pdf_dict_put_text_string(ctx, owner, PDF_NAME(V), text);
    pdf_form_mark_tree_dirty(ctx, doc, owner);
}

/// Every widget of the field follows, so that a radio button stored through one of them turns the others off.
void store_state(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *state)
{
    if (!fits_a_name(state))
        kx_throw(ctx, KX_ERROR_GENERIC, "a button state is a name of at most %d bytes", pdf::longest_name);
    pdf::for_each_field(ctx, value_owner(ctx, doc, field), [&](pdf_obj *node) {
        if (pdf::is_widget(ctx, node))
            show_state(ctx, node, state);
    });
    put_value(ctx, doc, field, state);
}

bool store_text(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *text)
{
    pdf::ActionOutcome validated{};
    if (pdf_obj *validate = pdf::field_action(ctx, doc, field, PDF_NAME(V))) {
        validated = pdf::run_field_action(ctx, doc, field, validate, text);
        if (!validated.accepted)
            return false;
        text = validated.value.get();
    }
    note_edit(ctx, doc, field);
    put_value(ctx, doc, field, text);
    return true;
}

/// Makes a widget show the value that its field has now.
void show_value(kx_context *ctx, pdf_document *doc, pdf_obj *widget)
{
    const pdf_widget_type type = pdf_field_type(ctx, doc, widget);
    if (has_states(type)) {
        pdf_obj *value = pdf_get_inheritable(ctx, doc, widget, PDF_NAME(V));
        show_state(ctx, widget, pdf_is_name(ctx, value) ? pdf_to_name(ctx, value) : pdf_to_text_string(ctx, value));
    } else if (type != PDF_WIDGET_PUSHBUTTON) {
        pdf_form_mark_tree_dirty(ctx, doc, widget);
    }
}

/// An entry in the Fields of a ResetForm action is a field or the name of one.
pdf_obj *listed_field(kx_context *ctx, pdf_document *doc, pdf_obj *entry)
{
    if (!pdf_is_string(ctx, entry))
        return entry;
    return pdf_form_find_by_path(ctx, doc, pdf::form_fields(ctx, doc), pdf_to_str_buf(ctx, entry));
}

} // namespace

char *pdf_field_value(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    pdf_obj *value = pdf_get_inheritable(ctx, doc, field, PDF_NAME(V));
    if (pdf_is_name(ctx, value) && has_states(pdf_field_type(ctx, doc, field)))
        return kx::copy_string(ctx, pdf_to_name(ctx, value));
    return pdf_load_stream_or_string_as_utf8(ctx, value);
}

int pdf_form_store_value(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *text)
{
    if (!text)
        text = "";

    bool accepted = true;
    const pdf_widget_type type = pdf_field_type(ctx, doc, field);
    if (has_states(type))
        store_state(ctx, doc, field, text);
    else if (type == PDF_WIDGET_TEXT)
        accepted = store_text(ctx, doc, field, text);
    else
        put_value(ctx, doc, field, text);

    pdf_form_recalculate(ctx, doc);
    return accepted;
}

void pdf_form_recalculate(kx_context *ctx, pdf_document *doc)
{
    if (doc->recalculating || !doc->js)
        return;
    const kx::ScopedValue recalculating{doc->recalculating, true};

    for (pdf_obj *field : pdf::items(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/CO"))) {
        if (pdf_obj *calculate = pdf::field_action(ctx, doc, field, PDF_NAME(C))) {
            const auto value = kx::own(ctx, pdf_field_value(ctx, doc, field));
            put_value(ctx, doc, field, pdf::run_field_action(ctx, doc, field, calculate, value.get()).value.get());
        }
    }
}

void pdf_form_restore_default(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    if (pdf_obj *default_value = pdf_dict_get(ctx, field, PDF_NAME(DV)))
        pdf_dict_put(ctx, field, PDF_NAME(V), default_value);
    else
        pdf_dict_del(ctx, field, PDF_NAME(V));

    if (pdf::is_widget(ctx, field))
        show_value(ctx, doc, field);
    note_edit(ctx, doc, field);
}

void pdf_form_restore_default_tree(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    pdf::for_each_field(ctx, field, [&](pdf_obj *node) { pdf_form_restore_default(ctx, doc, node); });
}

pdf_obj *pdf_form_reset_targets(kx_context *ctx, pdf_document *doc, pdf_obj *list, int exclude)
{
    pdf::Obj targets{ctx, pdf_new_array(ctx, doc, 0)};
    const auto collect = [&](pdf_obj *field) { pdf_array_push(ctx, targets.get(), field); };

    if (list && !exclude) {
        for (pdf_obj *entry : pdf::items(ctx, list))
            pdf::for_each_field(ctx, listed_field(ctx, doc, entry), collect);
        return targets.release();
    }

    pdf::Visited skipped{ctx};
    for (pdf_obj *entry : pdf::items(ctx, list))
        skipped.first_visit(listed_field(ctx, doc, entry));
    for (pdf_obj *field : pdf::items(ctx, pdf::form_fields(ctx, doc)))
        pdf::for_each_field(ctx, field, skipped, collect);
    return targets.release();
}

void pdf_form_apply_reset(kx_context *ctx, pdf_document *doc, pdf_obj *list, int exclude)
{
    const pdf::Obj targets{ctx, pdf_form_reset_targets(ctx, doc, list, exclude)};
    for (pdf_obj *field : pdf::items(ctx, targets.get()))
        pdf_form_restore_default(ctx, doc, field);
}
