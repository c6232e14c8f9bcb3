/* Opening and creating PDF documents. A document, with its objects and pages, is for one thread at a time. */
#ifndef KELVO_PDF_DOCUMENT_H
#define KELVO_PDF_DOCUMENT_H

#include "kelvo/document.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* Register this with kx_register_document_handler to open PDF files through kx_open_document. */
KX_API extern const kx_document_handler pdf_document_handler;

/*
 * Opens a file, repairing it when it is damaged, and tries the empty password. The caller drops the document. Throws
 * when the file cannot be read as PDF. The document notes which file it is and its size and times of change, which a
 * save checks (see pdf_save_document).
 */
KX_API pdf_document *pdf_open_document(kx_context *ctx, const char *filename);

/*
 * The same from a seekable stream, which the document keeps; a stream without a seek slot is refused at once. A
 * stream of kx_open_file or kx_open_file_w is taken as that file, as by pdf_open_document. A stream that reports
 * itself as progressive may throw KX_ERROR_NOT_YET for data that has not arrived; so then may any call on the
 * document, and it can be made again later. The first page of a linearized file can be shown before the rest is there.
 */
KX_API pdf_document *pdf_open_document_with_stream(kx_context *ctx, kx_stream *stream);

/* A new document with a catalog and no pages. */
KX_API pdf_document *pdf_create_document(kx_context *ctx);

/* Adds a reference and returns doc; dropping the last one closes the document. Both accept NULL. */
KX_API pdf_document *pdf_keep_document(kx_context *ctx, pdf_document *doc);
KX_API void pdf_drop_document(kx_context *ctx, pdf_document *doc);

/*
 * Copies the answer for "format", "encryption" or "info:" followed by a key of the Info dictionary into `buf`, cut to
 * `size` bytes with its NUL. Returns the length of the whole answer, or -1 when there is none.
 */
KX_API int pdf_lookup_metadata(kx_context *ctx, pdf_document *doc, const char *key, char *buf, int size);

/* The same record when it belongs to a PDF document, else NULL. The first two are the same. */
KX_API pdf_document *pdf_specifics(kx_context *ctx, kx_document *doc);
KX_API pdf_document *pdf_document_from_kx_document(kx_context *ctx, kx_document *doc);
KX_API pdf_page *pdf_page_from_kx_page(kx_context *ctx, kx_page *page);
KX_API pdf_annot *pdf_annot_from_kx_annot(kx_context *ctx, kx_annot *annot);

/*
 * Reads on in a linearized file that is still arriving, and returns the reference of a page (borrowed), or NULL when
 * it has not been found. pdf_load_page does this by itself.
 */
KX_API pdf_obj *pdf_progressive_advance(kx_context *ctx, pdf_document *doc, int page_number);

KX_END_C

#endif
