/*
 * The scripts of PDF forms, and the events by which they ask the host for something.
 *
 * No script runs until the host enables them. A script can read and change the document's fields and send events;
 * nothing else is within its reach. Each script may take 50 million steps and keep 64 MB; past either it fails as any
 * script error does. Its errors become warnings, but running out of memory throws KX_ERROR_MEMORY, and a script that
 * stops because the run that set it off was aborted throws KX_ERROR_ABORT.
 */
#ifndef KELVO_PDF_JAVASCRIPT_H
#define KELVO_PDF_JAVASCRIPT_H

#include "kelvo/pdf/types.h"

KX_BEGIN_C

/*
 * Gives the document an interpreter, unless it has one, and runs the document-level scripts. Throws when the
 * interpreter cannot be made, and when those scripts cannot be read: then scripts are enabled all the same.
 */
KX_API void pdf_enable_js(kx_context *ctx, pdf_document *doc);

/* Discards the interpreter with all its variables. */
KX_API void pdf_disable_js(kx_context *ctx, pdf_document *doc);

/* Whether scripts are enabled. */
KX_API int pdf_js_supported(kx_context *ctx, pdf_document *doc);

/* Events. Their texts are UTF-8, come from the file and so cannot be trusted, and last only during the callback. */

typedef enum pdf_doc_event_type {
    PDF_DOCUMENT_EVENT_ALERT = 0,
    PDF_DOCUMENT_EVENT_PRINT = 1,
    PDF_DOCUMENT_EVENT_LAUNCH_URL = 2,
    PDF_DOCUMENT_EVENT_MAIL_DOC = 3,
    PDF_DOCUMENT_EVENT_EXEC_MENU_ITEM = 5,
    PDF_DOCUMENT_EVENT_EXEC_DIALOG = 6
} pdf_doc_event_type;

typedef struct pdf_alert_event {
    const char *message;
    int icon_type;         /* as the script gave it: 0 error, 1 warning, 2 question, 3 status */
    int button_group_type; /* likewise: 0 OK, 1 OK and Cancel, 2 Yes and No, 3 Yes, No and Cancel */
    const char *title;
    int reserved[3];
    int button_pressed; /* for the host to set, and the script to receive: 1 OK, 2 Cancel, 3 No, 4 Yes */
} pdf_alert_event;

typedef struct pdf_launch_url_event {
    const char *url;
    int new_frame;
} pdf_launch_url_event;

typedef struct pdf_mail_doc_event {
    int ask_user;
    const char *to;
    const char *cc;
    const char *bcc;
    const char *subject;
    const char *message;
} pdf_mail_doc_event;

typedef struct pdf_doc_event {
    pdf_doc_event_type type;
    union {
        pdf_alert_event alert;
        pdf_launch_url_event launch_url;
        pdf_mail_doc_event mail_doc;
        const char *menu_item;
    } u; /* Printing and dialogs have nothing here. */
} pdf_doc_event;

/* Called from inside the script or action that sends the event. What it throws reaches a script as an Error. */
typedef void pdf_doc_event_fn(kx_context *ctx, pdf_document *doc, pdf_doc_event *event, void *user);

/* Sets the receiver of the document's events. Without one (NULL, as at first) they are ignored. */
KX_API void pdf_set_doc_event_callback(kx_context *ctx, pdf_document *doc, pdf_doc_event_fn *callback, void *user);

/* The name of the menu item to run, or NULL for an event of another type. */
KX_API const char *pdf_access_exec_menu_item_event(kx_context *ctx, const pdf_doc_event *event);

KX_END_C

#endif
