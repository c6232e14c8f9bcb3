/*
 * The common jobs in one call each: record, render, extract or search a page.
 *
 * The caller owns every result. Pages run as in kx_run_page, so errors inside a PDF content stream are only warnings;
 * other errors are thrown, and leave nothing behind. An abort ends the run quietly and gives what had been drawn so
 * far. Page numbers count from 0.
 */
#ifndef KELVO_CONVENIENCE_H
#define KELVO_CONVENIENCE_H

#include "kelvo/buffer.h"
#include "kelvo/display_list.h"
#include "kelvo/document.h"
#include "kelvo/pixmap.h"
#include "kelvo/stext.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* Record a page with its annotations, its contents alone, or one annotation. A NULL source gives an empty list. */
KX_API kx_display_list *kx_new_display_list_from_page(kx_context *ctx, kx_page *page);
KX_API kx_display_list *kx_new_display_list_from_page_number(kx_context *ctx, kx_document *doc, int number);
KX_API kx_display_list *kx_new_display_list_from_page_contents(kx_context *ctx, kx_page *page);
KX_API kx_display_list *kx_new_display_list_from_annot(kx_context *ctx, kx_annot *annot);

/*
 * Render into a pixmap that covers the source's bounds under `ctm`: on white, or with `alpha` on transparency. A NULL
 * source gives a pixmap of no pixels.
 */
KX_API kx_pixmap *kx_new_pixmap_from_page(kx_context *ctx, kx_page *page, kx_matrix ctm, kx_colorspace *colorspace,
                                          int alpha);
KX_API kx_pixmap *kx_new_pixmap_from_page_number(kx_context *ctx, kx_document *doc, int number, kx_matrix ctm,
                                                 kx_colorspace *colorspace, int alpha);
KX_API kx_pixmap *kx_new_pixmap_from_page_contents(kx_context *ctx, kx_page *page, kx_matrix ctm,
                                                   kx_colorspace *colorspace, int alpha);
KX_API kx_pixmap *kx_new_pixmap_from_annot(kx_context *ctx, kx_annot *annot, kx_matrix ctm, kx_colorspace *colorspace,
                                           int alpha);
KX_API kx_pixmap *kx_new_pixmap_from_display_list(kx_context *ctx, kx_display_list *list, kx_matrix ctm,
                                                  kx_colorspace *colorspace, int alpha);

/*
 * Extract structured text; a page's annotations are left out (run the whole page with kx_run_page onto a device of
 * kx_new_stext_device to have them too). `options` may be NULL. A NULL source gives NULL.
 */
KX_API kx_stext_page *kx_new_stext_page_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options);
KX_API kx_stext_page *kx_new_stext_page_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                                         const kx_stext_options *options);
KX_API kx_stext_page *kx_new_stext_page_from_display_list(kx_context *ctx, kx_display_list *list,
                                                          const kx_stext_options *options);

/* Extract the text and search it with kx_search_stext_page. A NULL source has no hits. */
KX_API int kx_search_page(kx_context *ctx, kx_page *page, const char *needle, kx_quad *quads, int max_quads);
KX_API int kx_search_page_number(kx_context *ctx, kx_document *doc, int number, const char *needle, kx_quad *quads,
                                 int max_quads);
KX_API int kx_search_display_list(kx_context *ctx, kx_display_list *list, const char *needle, kx_quad *quads,
                                  int max_quads);

/* The text as kx_print_stext_page_as_text writes it. A NULL source gives an empty buffer. */
KX_API kx_buffer *kx_new_buffer_from_stext_page(kx_context *ctx, const kx_stext_page *page);
KX_API kx_buffer *kx_new_buffer_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options);
KX_API kx_buffer *kx_new_buffer_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                                 const kx_stext_options *options);
KX_API kx_buffer *kx_new_buffer_from_display_list(kx_context *ctx, kx_display_list *list,
                                                  const kx_stext_options *options);

/*
 * Writes what follows "data:" in a data URI of the image: the media type and the base64 of its stored JPEG or PNG file
 * where a browser would show that correctly, otherwise of a new PNG.
 */
KX_API void kx_write_image_as_data_uri(kx_context *ctx, kx_output *out, kx_image *image);

KX_END_C

#endif
