/* Loaded PDF pages: their geometry, links, presentation and colours. */
#ifndef KELVO_PDF_PAGE_H
#define KELVO_PDF_PAGE_H

#include "kelvo/colorspace.h"
#include "kelvo/document.h"
#include "kelvo/pdf/types.h"
#include "kelvo/separation.h"
#include "kelvo/transition.h"

KX_BEGIN_C

/*
 * Loads a page, numbered from 0, with its links and annotations. It keeps its document; drop it with kx_drop_page.
 * Throws when there is no such page, while the document needs a password that it has not been given, and with
 * KX_ERROR_NOT_YET when the page has not arrived.
 */
KX_API pdf_page *pdf_load_page(kx_context *ctx, pdf_document *doc, int number);

/* The page's area in page space: the origin at the top left after rotating, y downwards, 72 units to the inch. */
KX_API kx_rect pdf_bound_page(kx_context *ctx, pdf_page *page);

/* The cropped media box in PDF user space (`mediabox` may be NULL), and the matrix from there to page space. */
KX_API void pdf_page_transform(kx_context *ctx, pdf_page *page, kx_rect *mediabox, kx_matrix *ctm);
KX_API void pdf_page_obj_transform(kx_context *ctx, pdf_obj *page, kx_rect *mediabox, kx_matrix *ctm);

/* Entries of the page object (borrowed). The resources may be inherited. */
KX_API pdf_obj *pdf_page_resources(kx_context *ctx, pdf_page *page);
KX_API pdf_obj *pdf_page_contents(kx_context *ctx, pdf_page *page);
KX_API pdf_obj *pdf_page_group(kx_context *ctx, pdf_page *page);

/* A new reference to the page's links, or NULL. */
KX_API kx_link *pdf_load_links(kx_context *ctx, pdf_page *page);

/* Sets `duration` to the seconds that the page is shown. Fills and returns `transition` if it has one, else NULL. */
KX_API kx_transition *pdf_page_presentation(kx_context *ctx, pdf_page *page, kx_transition *transition,
                                            float *duration);

/* A new list of the spot colours in the page's resources, or NULL when there are none. */
KX_API kx_separations *pdf_page_separations(kx_context *ctx, pdf_page *page);

/* A new set of the colour spaces that stand in for the device spaces on the page, with the output intent. */
KX_API kx_default_colorspaces *pdf_load_default_colorspaces(kx_context *ctx, pdf_document *doc, pdf_page *page);

/* A new reference to a set like `defaults`, with the changes that a resource dictionary makes. */
KX_API kx_default_colorspaces *pdf_update_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults,
                                                              pdf_obj *resources);

KX_END_C

#endif
