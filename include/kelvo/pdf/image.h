/* PDF images: loading them from a document, and adding them to one. The caller owns every result. */
#ifndef KELVO_PDF_IMAGE_H
#define KELVO_PDF_IMAGE_H

#include "kelvo/image.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* The image of an image XObject, shared through the store. Only JPEG 2000 data is decoded at once. Throws unless the
 * width and height are 1 to 65536 and the depth 1 to 16. */
KX_API kx_image *pdf_load_image(kx_context *ctx, pdf_document *doc, pdf_obj *dict);

/* The same for an inline image, whose data is read from `content`. `resources` may name its colour space. */
KX_API kx_image *pdf_load_inline_image(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict,
                                       kx_stream *content);

/* Whether JPXDecode is among an image's filters. */
KX_API int pdf_is_jpx_image(kx_context *ctx, pdf_obj *dict);

/*
 * Adds an image and its mask, and returns an indirect reference to the XObject, or to an equal one that the document
 * has. With `as_mask` it becomes a stencil. Compressed data that PDF has a filter for is written as it is, with its
 * decode array and colour key. Alpha becomes a soft mask over unpremultiplied colours. Gray, RGB and CMYK spaces,
 * those of an ICC profile (written with it) and indices into them are kept; the colours of any other space are
 * converted to the device space of its kind, base or alternate (RGB for Lab).
 */
KX_API pdf_obj *pdf_add_image(kx_context *ctx, pdf_document *doc, kx_image *image, int as_mask);

KX_END_C

#endif
