// Asking the host for what a library cannot do. These do nothing without a callback, and pass on what it throws.
#pragma once

#include "kelvo/pdf/javascript.h"

/// Leaves the host's answer in `alert`.
void pdf_send_alert_event(kx_context *ctx, pdf_document *doc, pdf_alert_event &alert);

void pdf_send_print_event(kx_context *ctx, pdf_document *doc);
void pdf_send_launch_url_event(kx_context *ctx, pdf_document *doc, const char *url, bool new_frame);
void pdf_send_mail_doc_event(kx_context *ctx, pdf_document *doc, const pdf_mail_doc_event &mail);
void pdf_send_exec_menu_item_event(kx_context *ctx, pdf_document *doc, const char *item);
void pdf_send_exec_dialog_event(kx_context *ctx, pdf_document *doc);
