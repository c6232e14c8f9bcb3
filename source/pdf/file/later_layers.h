// The private functions of pdf/content and pdf/edit that documents and pages call.
#pragma once

#include "kelvo/document.h"
#include "kelvo/pdf/types.h"

struct pdf_js;

/// Drops the document's tables of image and font resources.
void pdf_drop_resource_tables(kx_context *ctx, pdf_document *doc);

/// Appends the annotations of an Annots array to the page's list.
void pdf_load_annots(kx_context *ctx, pdf_page *page, pdf_obj *annots);
void pdf_drop_annots(kx_context *ctx, pdf_annot *list);

/// The bound_annot slot of every PDF annotation, by which it is told from other annotations.
kx_rect pdf_bound_annot_slot(kx_context *ctx, kx_annot *annot);

void pdf_drop_js(kx_context *ctx, pdf_js *js);
