/*
 * Rewriting content streams: a processor that writes them as text, one that tidies and filters them, and the functions
 * that put a page or an annotation through both.
 */
#ifndef KELVO_PDF_REWRITE_H
#define KELVO_PDF_REWRITE_H

#include "kelvo/output.h"
#include "kelvo/pdf/processor.h"

KX_BEGIN_C

/* Writing */

/*
 * A processor that writes one operator a line. It takes over `out`, unless it throws, and closes it when it is closed
 * itself. With `ahx` set, the data of inline images is written in hexadecimal.
 *
 * An inline image throws KX_ERROR_GENERIC, before any of it is written, unless it is a mask or its colours or its
 * palette are device gray, RGB or CMYK, and its compression is one that inline images can have.
 */
KX_API pdf_processor *pdf_new_output_processor(kx_context *ctx, kx_output *out, int ahx);

/* The same, appending to a buffer, which it keeps. The text is complete once the processor has been closed. */
KX_API pdf_processor *pdf_new_buffer_processor(kx_context *ctx, kx_buffer *buffer, int ahx);

/* Filtering */

/*
 * Is offered each character with its `count` Unicode values, and answers nonzero to remove it; the other characters
 * stay where they are. Its matrix and box are in user space, without the current transform.
 */
typedef int pdf_text_filter_fn(kx_context *ctx, void *opaque, const int *unicode, int count, kx_matrix trm,
                               kx_rect bbox);

/* Is called after each ET with the current transform. What it sends to `chain` stands between a q and a Q. */
typedef void pdf_after_text_fn(kx_context *ctx, void *opaque, pdf_document *doc, pdf_processor *chain, kx_matrix ctm);

/*
 * A processor that passes a page's content on to `chain` without the changes of state that nothing is drawn with, and
 * enters each resource that the content names in the dictionary `new_resources`. It keeps `doc`. The chain and both
 * dictionaries are borrowed, and the chain is the caller's to close.
 */
KX_API pdf_processor *pdf_new_filter_processor(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                               pdf_obj *old_resources, pdf_obj *new_resources);

/* The same with callbacks, either of which may be NULL. With a text filter, text shown before any Tf is removed. */
KX_API pdf_processor *pdf_new_filter_processor_full(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                                    pdf_obj *old_resources, pdf_obj *new_resources,
                                                    pdf_text_filter_fn *text_filter, pdf_after_text_fn *after_text,
                                                    void *opaque);

/*
 * Cleaning
 *
 * These replace content streams by their uncompressed text. To sanitize a stream is to put it through a filter
 * processor as well, and to cut its resources down to those it needs. `ascii` is the output processor's `ahx`. The
 * progress record and the callbacks may be NULL; `arg` goes to every callback.
 *
 * A stream that cannot be rewritten to its end, or whose run is aborted, stays as it was: with a warning, or with
 * KX_ERROR_GENERIC when there is a text filter. Streams that were rewritten before an error stay so.
 *
 * A text filter is not enough to redact a document: it does not reach forms within forms, images or ActualText, and
 * replaced streams stay in the file until it is saved with garbage collection.
 */

/* Is called with a page's new content and the resources that it is about to have. */
typedef void pdf_content_done_fn(kx_context *ctx, kx_buffer *contents, pdf_obj *resources, void *arg);

/*
 * Rewrites a page's contents as one stream, and then the forms, tiling patterns, soft masks and Type 3 glyphs in its
 * resources. Forms, patterns and masks are always sanitized; the page itself and glyphs only with `sanitize`.
 */
KX_API void pdf_clean_page_contents(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_progress *progress,
                                    pdf_content_done_fn *done, void *arg, int sanitize, int ascii);

/* The same with callbacks for the text of all that is sanitized, except glyphs. */
KX_API void pdf_filter_page_contents(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_progress *progress,
                                     pdf_content_done_fn *done, pdf_text_filter_fn *text_filter,
                                     pdf_after_text_fn *after_text, void *arg, int sanitize, int ascii);

/* Sanitize every appearance stream of an annotation. `done` and `sanitize` have no effect. */
KX_API void pdf_clean_annot_contents(kx_context *ctx, pdf_document *doc, pdf_annot *annot, kx_progress *progress,
                                     pdf_content_done_fn *done, void *arg, int sanitize, int ascii);
KX_API void pdf_filter_annot_contents(kx_context *ctx, pdf_document *doc, pdf_annot *annot, kx_progress *progress,
                                      pdf_content_done_fn *done, pdf_text_filter_fn *text_filter,
                                      pdf_after_text_fn *after_text, void *arg, int sanitize, int ascii);

KX_END_C

#endif
