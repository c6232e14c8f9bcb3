/*
 * Interactive forms (ISO 32000-1, 12.7). A field is a dictionary in the tree under Root/AcroForm/Fields; the leaves of
 * that tree are the widget annotations that show it.
 *
 * A change to a field marks it as dirty, and the text and choice widgets of dirty fields get new appearances when their
 * page is next loaded. So after filling in a form, load its pages again before drawing or saving it.
 */
#ifndef KELVO_PDF_FORM_H
#define KELVO_PDF_FORM_H

#include "kelvo/pdf/types.h"

KX_BEGIN_C

typedef enum pdf_widget_type {
    PDF_WIDGET_NONE = -1,
    PDF_WIDGET_PUSHBUTTON,
    PDF_WIDGET_CHECKBOX,
    PDF_WIDGET_RADIOBUTTON,
    PDF_WIDGET_TEXT,
    PDF_WIDGET_LISTBOX,
    PDF_WIDGET_COMBOBOX,
    PDF_WIDGET_SIGNATURE
} pdf_widget_type;

/* Bits of pdf_get_field_flags. */
typedef enum pdf_field_flag {
    PDF_FIELD_READONLY = 0x1,
    PDF_FIELD_NOEXPORT = 0x4,
    PDF_FIELD_MULTILINE = 0x1000,
    PDF_FIELD_RADIO = 0x8000,
    PDF_FIELD_PUSHBUTTON = 0x10000,
    PDF_FIELD_COMBO = 0x20000,
    PDF_FIELD_COMB = 0x1000000
} pdf_field_flag;

typedef enum pdf_field_display {
    PDF_DISPLAY_VISIBLE,
    PDF_DISPLAY_HIDDEN,
    PDF_DISPLAY_NO_PRINT, /* shown, but not printed */
    PDF_DISPLAY_NO_VIEW   /* printed, but not shown */
} pdf_field_display;

/* The field tree */

/* The field (borrowed) that a dotted name leads to from an array of fields, or NULL. Each part of the name, in UTF-8,
 * matches a field whose name reads as that text (names are PDF text strings: UTF-16 or UTF-8 after their byte-order
 * mark, else PDFDocEncoding), or whose name has exactly those bytes in the file. */
KX_API pdf_obj *pdf_form_find_by_path(kx_context *ctx, pdf_document *doc, pdf_obj *fields, const char *name);

/* The dotted name in UTF-8, each part decoded as a PDF text string as pdf_form_find_by_path reads it. Free it with
 * kx_free. */
KX_API char *pdf_form_full_name(kx_context *ctx, pdf_document *doc, pdf_obj *field);

/* The field itself or its nearest ancestor that has a name (borrowed), or NULL. */
KX_API pdf_obj *pdf_form_titled_ancestor(kx_context *ctx, pdf_document *doc, pdf_obj *field);

/* The value (borrowed) of a key in the field, else in its nearest ancestor that has it, else in the form; or NULL. */
KX_API pdf_obj *pdf_get_inheritable(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *key);

/* The bytes of a string or a stream and a NUL, to free with kx_free. NULL for any other object. */
KX_API char *pdf_get_string_or_stream(kx_context *ctx, pdf_document *doc, pdf_obj *obj);

/* Marks a field and all below it as dirty. */
KX_API void pdf_form_mark_tree_dirty(kx_context *ctx, pdf_document *doc, pdf_obj *field);

/* Properties */

/* The pdf_field_flag bits, and the type. Setting a number that is not the pdf_widget_type of a field does nothing. */
KX_API int pdf_get_field_flags(kx_context *ctx, pdf_document *doc, pdf_obj *field);
KX_API pdf_widget_type pdf_field_type(kx_context *ctx, pdf_document *doc, pdf_obj *field);
KX_API void pdf_set_field_type(kx_context *ctx, pdf_document *doc, pdf_obj *field, int type);

/* A static text: "Solid", "Dashed", "Beveled", "Inset" or "Underline". Setting any other text does nothing. */
KX_API const char *pdf_form_get_border_style(kx_context *ctx, pdf_document *doc, pdf_obj *field);
KX_API void pdf_form_put_border_style(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *style);

/* The pdf_field_display of the field's first widget; and that of all its widgets. */
KX_API pdf_field_display pdf_form_get_display(kx_context *ctx, pdf_document *doc, pdf_obj *field);
KX_API void pdf_form_put_display(kx_context *ctx, pdf_document *doc, pdf_obj *field, int display);

/* Sets the caption (UTF-8) of a push button. Other fields are left alone. */
KX_API void pdf_form_put_caption(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *caption);

/* Set a colour from an array of 1, 3 or 4 numbers. NULL means no background, and black text. */
KX_API void pdf_form_put_fill_color(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *color);
KX_API void pdf_form_put_text_color(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *color);

/* Values. Scripts take part only after pdf_enable_js; their errors become warnings. */

/*
 * The value as UTF-8: the text of a string or a stream, or, for a check box or radio button, the name of its state (a
 * text string there reads as well). Empty for anything else. Free it with kx_free.
 */
KX_API char *pdf_field_value(kx_context *ctx, pdf_document *doc, pdf_obj *field);

/*
 * Gives a field a new value (UTF-8) and recalculates the form. For a check box or radio button that is the name of the
 * state to show, and the value is stored as a name, of at most 126 bytes: a longer one throws and changes nothing.
 * Returns 1, or 0 when a text field's validation script has refused the value.
 */
KX_API int pdf_form_store_value(kx_context *ctx, pdf_document *doc, pdf_obj *field, const char *text);

/* Runs the calculation scripts in the form's calculation order and stores their results. */
KX_API void pdf_form_recalculate(kx_context *ctx, pdf_document *doc);

/* Gives a field its default value; the second also does so for all below it. */
KX_API void pdf_form_restore_default(kx_context *ctx, pdf_document *doc, pdf_obj *field);
KX_API void pdf_form_restore_default_tree(kx_context *ctx, pdf_document *doc, pdf_obj *field);

/*
 * Restores the defaults of the fields in `list`, an array of fields and dotted names, and of all below them; with
 * `exclude`, of all the others. Without a list the whole form is reset. The second returns those fields instead, in a
 * new array that the caller drops.
 */
KX_API void pdf_form_apply_reset(kx_context *ctx, pdf_document *doc, pdf_obj *list, int exclude);
KX_API pdf_obj *pdf_form_reset_targets(kx_context *ctx, pdf_document *doc, pdf_obj *list, int exclude);

/* Runs a JavaScript action, a ResetForm action or the named action Print. Other actions, and NULL, do nothing. */
KX_API void pdf_form_run_action(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *action);

KX_END_C

#endif
