// The script object that stands for the document: `this` in every script, and the global Kelvo_Doc.
#include "pdf/edit/form/events.h"
#include "pdf/edit/form/field_tree.h"
#include "pdf/edit/script/natives.h"
#include "pdf/file/object/text_string.h"
#include "support/utf8.h"

namespace pdf {
namespace {

/// The text in PDFDocEncoding, without the characters that it lacks, and a NUL.
kx::Vector<char> pdf_js_utf8_to_pdfdoc(kx_context *ctx, std::string_view text)
{
    // Each round takes one character off the front. For example, U+00E9 is the two bytes C3 A9 in
    // UTF-8 and becomes the single byte E9. A negative code means that the encoding has no such
    // character, and nothing is pushed for it.
    kx::Vector<char> bytes{ctx};
    while (!text.empty()) {
        const auto [rune, length] = kx::decode_utf8(text);
        if (const int code = doc_encoding_from_unicode(rune); code >= 0)
            bytes.push(static_cast<char>(code));
        text.remove_prefix(length);
    }
    bytes.push('\0');
    return bytes;
}

/// Names are matched as text first; the name in PDFDocEncoding still finds a field whose bytes are written so.
pdf_obj *find_field(kx_context *ctx, pdf_document *doc, const char *name)
{
    // The second search, with its conversion, is made only when the first finds nothing.
    pdf_obj *fields = form_fields(ctx, doc);
    pdf_obj *found = pdf_form_find_by_path(ctx, doc, fields, name);
    return found ? found : pdf_form_find_by_path(ctx, doc, fields, pdf_js_utf8_to_pdfdoc(ctx, name).data());
}

void reset_named_field(kx_context *ctx, pdf_document *doc, const char *name)
{
    pdf_form_restore_default_tree(ctx, doc, find_field(ctx, doc, name));
}

void get_field(scr_state *state)
{
    // An unknown name gives the script null, not a Field object around a null field.
    if (pdf_obj *field = call_library(state, find_field, scr_to_utf8(state, 1)))
        push_field(state, field);
    else
        scr_push_null(state);
}

void reset_form(scr_state *state)
{
    // Anything but an array, no argument included, takes this path with no list of fields. An
    // empty array does not: it goes on to the loop and resets nothing.
    if (!scr_is_array(state, 1))
        return call_library(state, pdf_form_apply_reset, nullptr, false);

    const int count = scr_get_length(state, 1);
    for (int i = 0; i < count; ++i) {
        scr_get_index(state, 1, i);
        call_library(state, reset_named_field, scr_to_utf8(state, -1));
        // The name's text belongs to this value, so it is popped after the call. Each round leaves
        // the stack as it found it.
        scr_pop(state, 1);
    }
}

void print(scr_state *state)
{
    call_library(state, pdf_send_print_event);
}

void mail_doc(scr_state *state)
{
    unpack_named_arguments(state, {"bUI", "cTo", "cCc", "cBcc", "cSubject", "cMessage"});
    // A missing bUI counts as true: mailDoc({cTo: "x"}) asks the user, and only a value that
    // converts to false prevents it.
    const pdf_mail_doc_event event{
        .ask_user = scr_is_undefined(state, 1) || scr_to_boolean(state, 1),
        .to = optional_text(state, 2),
        .cc = optional_text(state, 3),
        .bcc = optional_text(state, 4),
        .subject = optional_text(state, 5),
        .message = optional_text(state, 6),
    };
    call_library(state, pdf_send_mail_doc_event, event);
}

} // namespace

void define_document_object(scr_state *state)
{
    scr_push_new_object(state);
    define_method(state, "Doc.getField", get_field, 1);
    define_method(state, "Doc.resetForm", reset_form, 0);
    define_method(state, "Doc.print", print, 0);
    define_method(state, "Doc.mailDoc", mail_doc, 6);
    // Both the registry and the global take a value off the stack, so the one object is pushed
    // twice. compile_and_run takes `this` from the registry, so a script that assigns to Kelvo_Doc
    // does not change it.
    scr_push_copy(state, -1);
    scr_set_registry(state, document_class);
    scr_set_global(state, "Kelvo_Doc");
}

} // namespace pdf
