/*
 * Links, destinations, name trees and the outline.
 *
 * Targets are texts: "#page" or "#page,x,y" inside the document (pages from 1, the point in PDF user space), a
 * "file://" URI for another file, or any other URI. The library never opens them.
 */
#ifndef KELVO_PDF_NAVIGATION_H
#define KELVO_PDF_NAVIGATION_H

#include "kelvo/document.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* A new list of the links among a page's annotations, placed by the page's matrix. Broken ones are left out. */
KX_API kx_link *pdf_load_link_annots(kx_context *ctx, pdf_document *doc, pdf_obj *annots, int page_number,
                                     kx_matrix page_ctm);

/*
 * The target of a destination, of an action on a page (-1: on none), or of a file specification with an optional
 * destination in that file. NULL when there is none; else free it with kx_free.
 */
KX_API char *pdf_parse_link_dest(kx_context *ctx, pdf_document *doc, pdf_obj *dest);
KX_API char *pdf_parse_link_action(kx_context *ctx, pdf_document *doc, pdf_obj *action, int page_number);
KX_API char *pdf_parse_file_spec(kx_context *ctx, pdf_document *doc, pdf_obj *file_spec, pdf_obj *dest);

/* The page (from 0) of an internal target, else -1. Stores its point, if any, in page space; `x`, `y` may be NULL. */
KX_API int pdf_resolve_link(kx_context *ctx, pdf_document *doc, const char *uri, float *x, float *y);

/* The destination (borrowed) that a name or string stands for, or NULL. */
KX_API pdf_obj *pdf_lookup_dest(kx_context *ctx, pdf_document *doc, pdf_obj *name);

/* The value (borrowed) of `name` in the catalog's name tree `tree`, such as PDF_NAME(EmbeddedFiles); or NULL. */
KX_API pdf_obj *pdf_lookup_name(kx_context *ctx, pdf_document *doc, pdf_obj *tree, pdf_obj *name);

/* A new dictionary of everything in that name tree, or NULL when there is no such tree. */
KX_API pdf_obj *pdf_load_name_tree(kx_context *ctx, pdf_document *doc, pdf_obj *tree);

/* A new outline tree, or NULL when the document has none. */
KX_API kx_outline *pdf_load_outline(kx_context *ctx, pdf_document *doc);

KX_END_C

#endif
