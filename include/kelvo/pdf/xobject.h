/* Form XObjects (ISO 32000-1, 8.10): stream objects whose content is drawn by other content, or as an annotation. */
#ifndef KELVO_PDF_XOBJECT_H
#define KELVO_PDF_XOBJECT_H

#include "kelvo/buffer.h"
#include "kelvo/colorspace.h"
#include "kelvo/geometry.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* The Resources (borrowed, or NULL), the BBox, and the Matrix (or the identity). */
KX_API pdf_obj *pdf_xobject_resources(kx_context *ctx, pdf_obj *form);
KX_API kx_rect pdf_xobject_bbox(kx_context *ctx, pdf_obj *form);
KX_API kx_matrix pdf_xobject_matrix(kx_context *ctx, pdf_obj *form);

/* Whether the form is a transparency group, an isolated group, a knockout group. */
KX_API int pdf_xobject_transparency(kx_context *ctx, pdf_obj *form);
KX_API int pdf_xobject_isolated(kx_context *ctx, pdf_obj *form);
KX_API int pdf_xobject_knockout(kx_context *ctx, pdf_obj *form);

/* A new reference to the group's colour space. NULL when it has none, and with a warning when it is broken. */
KX_API kx_colorspace *pdf_xobject_colorspace(kx_context *ctx, pdf_obj *form);

/* Adds a form with uncompressed contents to a document, and returns a reference to drop. `resources` may be NULL. */
KX_API pdf_obj *pdf_new_xobject(kx_context *ctx, pdf_document *doc, kx_rect bbox, kx_matrix matrix, pdf_obj *resources,
                                kx_buffer *contents);

/* Replaces the same four things in an existing form. */
KX_API void pdf_update_xobject(kx_context *ctx, pdf_document *doc, pdf_obj *form, kx_rect bbox, kx_matrix matrix,
                               pdf_obj *resources, kx_buffer *contents);

KX_END_C

#endif
