/* The page tree: finding, numbering, inserting and deleting page objects. Pages are numbered from 0. */
#ifndef KELVO_PDF_PAGE_TREE_H
#define KELVO_PDF_PAGE_TREE_H

#include "kelvo/buffer.h"
#include "kelvo/geometry.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* The Count of the tree's root. Where that cannot be right (missing, not an integer, negative, 0 over kids, or
 * more than the file's objects) the pages are counted one by one instead. */
KX_API int pdf_count_pages(kx_context *ctx, pdf_document *doc);

/* The object of a page (borrowed). Throws when there is no such page or the tree is broken. */
KX_API pdf_obj *pdf_lookup_page_obj(kx_context *ctx, pdf_document *doc, int number);

/* The number of a page, given by reference. One that is not in the tree throws, or gives -1 with the map loaded. */
KX_API int pdf_lookup_page_number(kx_context *ctx, pdf_document *doc, pdf_obj *page);

/* Build and free a map for pdf_lookup_page_number. It does not follow insertions and deletions. */
KX_API void pdf_load_page_tree(kx_context *ctx, pdf_document *doc);
KX_API void pdf_drop_page_tree(kx_context *ctx, pdf_document *doc);

/* The page and point (`x` and `y` may be NULL) of a named destination, or the page of "page=N" or "N", from 1. */
KX_API int pdf_lookup_anchor(kx_context *ctx, pdf_document *doc, const char *name, float *x, float *y);

/* Copies the MediaBox, CropBox, Rotate and Resources that a page object inherits into it. */
KX_API void pdf_flatten_inheritable_page_items(kx_context *ctx, pdf_obj *page);

/* Makes a page object, not yet in the tree, and returns a reference to drop. The last two may be NULL. */
KX_API pdf_obj *pdf_add_page(kx_context *ctx, pdf_document *doc, kx_rect mediabox, int rotate, pdf_obj *resources,
                             kx_buffer *contents);

/* Inserts a page object before page `at`; a negative number and INT_MAX append. Throws beyond the end. */
KX_API void pdf_insert_page(kx_context *ctx, pdf_document *doc, int at, pdf_obj *page);

/* Takes a page, or the pages from `start` up to but without `end` (negative: the last), out of the tree. */
KX_API void pdf_delete_page(kx_context *ctx, pdf_document *doc, int number);
KX_API void pdf_delete_page_range(kx_context *ctx, pdf_document *doc, int start, int end);

KX_END_C

#endif
