/* The resources that content streams use, and the cache of what is loaded from them. */
#ifndef KELVO_PDF_RESOURCES_H
#define KELVO_PDF_RESOURCES_H

#include "kelvo/colorspace.h"
#include "kelvo/pdf/types.h"
#include "kelvo/store.h"

KX_BEGIN_C

/* Offers a storable to the store under an object. Returns NULL, or a new reference to the value that it has already. */
KX_API void *pdf_store_item(kx_context *ctx, pdf_obj *key, void *value, size_t size);

/* A new reference to the value of kind `drop` that is stored under an object, or NULL. */
KX_API void *pdf_find_item(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key);

/* Removes everything that is stored under the objects of a document. */
KX_API void pdf_empty_store(kx_context *ctx, pdf_document *doc);

/* A new reference to the colour space that an object describes. */
KX_API kx_colorspace *pdf_load_colorspace(kx_context *ctx, pdf_obj *obj);

/* The colour space of the document's output intent (borrowed), or NULL. */
KX_API kx_colorspace *pdf_document_output_intent(kx_context *ctx, pdf_document *doc);

/* The Resources of a form XObject (borrowed). */
KX_API pdf_obj *pdf_xobject_resources(kx_context *ctx, pdf_obj *form);

KX_END_C

#endif
