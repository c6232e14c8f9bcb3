#include "pdf/edit/form/events.h"

#include "pdf/file/document.h"
#include "runtime/error.h"

namespace {

/// Returns the event as the host has left it.
pdf_doc_event send(kx_context *ctx, pdf_document *doc, pdf_doc_event event)
{
    if (doc->event_callback)
        kx::call_slot(ctx, doc->event_callback, ctx, doc, &event, doc->event_user);
    return event;
}

} // namespace

void pdf_set_doc_event_callback(kx_context *, pdf_document *doc, pdf_doc_event_fn *callback, void *user)
{
    doc->event_callback = callback;
    doc->event_user = user;
}

const char *pdf_access_exec_menu_item_event(kx_context *, const pdf_doc_event *event)
{
    return event->type == PDF_DOCUMENT_EVENT_EXEC_MENU_ITEM ? event->u.menu_item : nullptr;
}

void pdf_send_alert_event(kx_context *ctx, pdf_document *doc, pdf_alert_event &alert)
{
    alert = send(ctx, doc, {PDF_DOCUMENT_EVENT_ALERT, {.alert = alert}}).u.alert;
}

void pdf_send_print_event(kx_context *ctx, pdf_document *doc)
{
    send(ctx, doc, {PDF_DOCUMENT_EVENT_PRINT, {}});
}

void pdf_send_launch_url_event(kx_context *ctx, pdf_document *doc, const char *url, bool new_frame)
{
    send(ctx, doc, {PDF_DOCUMENT_EVENT_LAUNCH_URL, {.launch_url = {url, new_frame}}});
}

void pdf_send_mail_doc_event(kx_context *ctx, pdf_document *doc, const pdf_mail_doc_event &mail)
{
    send(ctx, doc, {PDF_DOCUMENT_EVENT_MAIL_DOC, {.mail_doc = mail}});
}

void pdf_send_exec_menu_item_event(kx_context *ctx, pdf_document *doc, const char *item)
{
    send(ctx, doc, {PDF_DOCUMENT_EVENT_EXEC_MENU_ITEM, {.menu_item = item}});
}

void pdf_send_exec_dialog_event(kx_context *ctx, pdf_document *doc)
{
    send(ctx, doc, {PDF_DOCUMENT_EVENT_EXEC_DIALOG, {}});
}
