/* A C host fills in a form whose scripts validate, calculate and format its values, then saves and reopens it. */

#include "check.h"
#include "kelvo/pdf.h"

#include <string.h>

/*
 * price refuses a negative number with an alert and otherwise notes its value in the field note, whose own validation
 * writes it in capitals; total is price times qty. price and total are shown as money.
 */
static const char *const objects[] = {
    "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 5 0 R 6 0 R 7 0 R]/CO[6 0 R]/DA(/Helv 10 Tf 0 g)>>>>",
    "<</Type/Pages/Kids[3 0 R]/Count 1>>",
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Annots[4 0 R 5 0 R 6 0 R 7 0 R]>>",
    "<</Type/Annot/Subtype/Widget/FT/Tx/T(price)/Rect[10 150 150 180]/F 4/P 3 0 R"
    "/AA<</V<</S/JavaScript/JS(if \\(Number\\(event.value\\) < 0\\) { app.alert\\('no negative prices'\\); "
    "event.rc = false; } else { this.getField\\('note'\\).value = 'price ' + event.value; })>>"
    "/F<</S/JavaScript/JS(AFNumber_Format\\(2, 0, 0, 0, '$', true\\))>>>>>>",
    "<</Type/Annot/Subtype/Widget/FT/Tx/T(qty)/V(3)/Rect[10 110 150 140]/F 4/P 3 0 R>>",
    "<</Type/Annot/Subtype/Widget/FT/Tx/T(total)/Rect[10 70 150 100]/F 4/P 3 0 R/Ff 1"
    "/AA<</C<</S/JavaScript/JS(event.value = this.getField\\('price'\\).value * this.getField\\('qty'\\).value)>>"
    "/F<</S/JavaScript/JS(AFNumber_Format\\(2, 0, 0, 0, '', false\\))>>>>>>",
    "<</Type/Annot/Subtype/Widget/FT/Tx/T(note)/Rect[10 30 290 60]/F 4/P 3 0 R"
    "/AA<</V<</S/JavaScript/JS(event.value = event.value.toUpperCase\\(\\))>>>>>>",
};

/* Writes the objects as numbers 1 to 7 and then a cross-reference table for them. The caller owns
   the buffer. */
static kx_buffer *build_file(kx_context *ctx)
{
    enum { count = sizeof objects / sizeof *objects };
    size_t offsets[count];
    kx_buffer *file = kx_new_buffer(ctx, 4096);
    size_t start;
    int i;

    kx_append_string(ctx, file, "%PDF-1.7\n");
    for (i = 0; i < count; ++i) {
        /* Taken before the object is written, because its table entry must point at the "1 0 obj"
           line itself. */
        offsets[i] = file->len;
        kx_append_printf(ctx, file, "%d 0 obj\n%s\nendobj\n", i + 1, objects[i]);
    }
    start = file->len;
    /* Entry 0 is the head of the free list, so seven objects make a table of eight entries, and
       Size is 8 as well. */
    kx_append_printf(ctx, file, "xref\n0 %d\n0000000000 65535 f \n", count + 1);
    for (i = 0; i < count; ++i)
        kx_append_printf(ctx, file, "%010zu 00000 n \n", offsets[i]);
    kx_append_printf(ctx, file, "trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%zu\n%%%%EOF\n", count + 1, start);
    return file;
}

static char alerts[256];

/* Counts every event through `user`, but collects the text of alerts alone. A message is added
   only if it fits together with the terminating zero. */
static void receive_event(kx_context *ctx, pdf_document *doc, pdf_doc_event *event, void *user)
{
    (void)ctx, (void)doc;
    ++*(int *)user;
    if (event->type == PDF_DOCUMENT_EVENT_ALERT && strlen(alerts) + strlen(event->u.alert.message) < sizeof alerts)
        strcat(alerts, event->u.alert.message);
}

/* Looks the field up anew from the trailer each time, so callers hold no field objects across
   changes to the document. */
static pdf_obj *field(kx_context *ctx, pdf_document *doc, const char *name)
{
    pdf_obj *fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    return pdf_form_find_by_path(ctx, doc, fields, name);
}

static int value_is(kx_context *ctx, pdf_document *doc, const char *name, const char *expected)
{
    char *value = pdf_field_value(ctx, doc, field(ctx, doc, name));
    const int same = strcmp(value, expected) == 0;
    if (!same)
        printf("%s is '%s', not '%s'\n", name, value, expected);
    /* The value is a string that the caller must free, so it is compared and printed before this. */
    kx_free(ctx, value);
    return same;
}

/* The text that the page shows, its widgets included. */
static int shows(kx_context *ctx, kx_document *doc, const char *text)
{
    kx_display_list *list = kx_new_display_list_from_page_number(ctx, doc, 0);
    kx_buffer *shown = kx_new_buffer_from_display_list(ctx, list, NULL);
    /* Decided while the buffer still lives; the result must not point into the text, which is
       dropped below. */
    const int found = strstr(kx_string_from_buffer(ctx, shown), text) != NULL;
    if (!found)
        printf("'%s' is not among: %s\n", text, kx_string_from_buffer(ctx, shown));
    kx_drop_buffer(ctx, shown);
    kx_drop_display_list(ctx, list);
    return found;
}

/* Opens the file, tries a refused and an accepted price, and writes the result into a new buffer,
   which the caller must drop. */
static kx_buffer *fill_in(kx_context *ctx, kx_buffer *file)
{
    kx_stream *stream = kx_open_buffer(ctx, file);
    kx_document *doc = kx_open_document_with_stream(ctx, "application/pdf", stream);
    pdf_document *pdf = pdf_specifics(ctx, doc);
    kx_buffer *saved = kx_new_buffer(ctx, 4096);
    kx_output *out = kx_new_output_with_buffer(ctx, saved);
    int events = 0;

    pdf_set_doc_event_callback(ctx, pdf, receive_event, &events);

    /* Until scripts are enabled, nothing checks the value. */
    CHECK(pdf_js_supported(ctx, pdf) == 0);
    /* The validation script would refuse a negative price, but with scripts off the value is
       stored. It is also the old value that the refusal further down must leave in place. */
    CHECK(pdf_form_store_value(ctx, pdf, field(ctx, pdf, "price"), "-1") == 1);
    CHECK(events == 0);

    pdf_enable_js(ctx, pdf);
    CHECK(pdf_js_supported(ctx, pdf) == 1);
    /* Now the script runs: it raises the alert and sets event.rc to false, so the store answers 0. */
    CHECK(pdf_form_store_value(ctx, pdf, field(ctx, pdf, "price"), "-2") == 0);
    CHECK(strcmp(alerts, "no negative prices") == 0);
    CHECK(value_is(ctx, pdf, "price", "-1"));

    /* One accepted value sets off the whole chain: validating price writes note, whose own
       validation capitalizes it, and total is calculated as 1234.5 times 3, which is 3703.5. */
    CHECK(pdf_form_store_value(ctx, pdf, field(ctx, pdf, "price"), "1234.5") == 1);
    CHECK(value_is(ctx, pdf, "price", "1234.5"));
    CHECK(value_is(ctx, pdf, "note", "PRICE 1234.5"));
    CHECK(value_is(ctx, pdf, "total", "3703.5"));
    /* Still the one event of the refused price: storing an accepted value raises none. */
    CHECK(events == 1);

    /* Loading the page draws the changed fields through their format scripts. */
    CHECK(shows(ctx, doc, "$1,234.50"));
    CHECK(shows(ctx, doc, "3,703.50"));
    pdf_write_document(ctx, pdf, out, NULL);
    kx_close_output(ctx, out);
    kx_drop_output(ctx, out);
    kx_drop_document(ctx, doc);
    kx_drop_stream(ctx, stream);
    return saved;
}

/* Scripts are not enabled here, so the money formats on the page must come from what was saved.
   The values themselves stay plain numbers. */
static void reopen(kx_context *ctx, kx_buffer *saved)
{
    kx_stream *stream = kx_open_buffer(ctx, saved);
    kx_document *doc = kx_open_document_with_stream(ctx, "application/pdf", stream);
    pdf_document *pdf = pdf_specifics(ctx, doc);

    CHECK(pdf_js_supported(ctx, pdf) == 0);
    CHECK(value_is(ctx, pdf, "price", "1234.5"));
    CHECK(value_is(ctx, pdf, "total", "3703.5"));
    CHECK(shows(ctx, doc, "$1,234.50"));
    CHECK(shows(ctx, doc, "3,703.50"));
    CHECK(shows(ctx, doc, "PRICE 1234.5"));
    kx_drop_document(ctx, doc);
    kx_drop_stream(ctx, stream);
}

int main(void)
{
    kx_context *ctx = start_host();
    kx_buffer *file = NULL;
    kx_buffer *saved = NULL;

    kx_register_document_handler(ctx, &pdf_document_handler);
    kx_try(ctx) {
        file = build_file(ctx);
        saved = fill_in(ctx, file);
        reopen(ctx, saved);
    }
    kx_always(ctx) {
        kx_drop_buffer(ctx, saved);
        kx_drop_buffer(ctx, file);
    }
    /* An error that gets this far counts as a failure, so that the exit status tells of it, and
       the blocks are still counted afterwards. */
    kx_catch(ctx) {
        printf("%s\n", kx_caught_message(ctx));
        ++failures;
    }
    return end_host(ctx);
}
