/*
 * The resources that content streams use, and the cache of what is loaded from them.
 *
 * A loader returns a reference that the caller drops. It caches what it builds in the context's store, so loading the
 * same object again is cheap. A malformed object throws KX_ERROR_SYNTAX unless the function says otherwise.
 */
#ifndef KELVO_PDF_RESOURCES_H
#define KELVO_PDF_RESOURCES_H

#include "kelvo/colorspace.h"
#include "kelvo/font.h"
#include "kelvo/geometry.h"
#include "kelvo/image.h"
#include "kelvo/pdf/types.h"
#include "kelvo/shade.h"
#include "kelvo/store.h"

KX_BEGIN_C

/* The store, keyed by objects. References match by document and number, direct objects by document and value. */

/* Offers a storable to the store under an object. Returns NULL, or a new reference to the value that it has already. */
KX_API void *pdf_store_item(kx_context *ctx, pdf_obj *key, void *value, size_t size);

/* A new reference to the value of kind `drop` that is stored under an object, or NULL. */
KX_API void *pdf_find_item(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key);

/* Removes that value, if there is one. */
KX_API void pdf_remove_item(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key);

/* Removes everything that is stored under the objects of a document. */
KX_API void pdf_empty_store(kx_context *ctx, pdf_document *doc);

/* Colour spaces (ISO 32000-1, 8.6) */

/*
 * The space that a name, an array or an ICC profile stream describes. A Pattern space gives its underlying space, or
 * gray. A profile or calibration that cannot be used gives the alternate or the matching device space.
 */
KX_API kx_colorspace *pdf_load_colorspace(kx_context *ctx, pdf_obj *obj);

/* Whether a space, which may be NULL, was loaded from a Separation or DeviceN array. */
KX_API int pdf_is_tint_colorspace(kx_context *ctx, kx_colorspace *cs);

/* The colour space of the document's output intent (borrowed). NULL without one, and with a warning if it is broken. */
KX_API kx_colorspace *pdf_document_output_intent(kx_context *ctx, pdf_document *doc);

/* Functions (ISO 32000-1, 7.10) */

/* Immutable, so threads may share it. */
typedef struct pdf_function pdf_function;

/* Warns when the function has not `in` inputs and `out` outputs. One without a Range is given `out` outputs. */
KX_API pdf_function *pdf_load_function(kx_context *ctx, pdf_obj *obj, int in, int out);

/* Adds a reference and returns function; dropping the last one frees it. Both accept NULL. */
KX_API pdf_function *pdf_keep_function(kx_context *ctx, pdf_function *function);
KX_API void pdf_drop_function(kx_context *ctx, pdf_function *function);

/* The bytes that the store charges for a function; 0 for NULL. */
KX_API int pdf_function_size(kx_context *ctx, pdf_function *function);

/*
 * Missing inputs count as 0, and outputs that the function lacks are set to 0. An exponential function leaves its
 * outputs untouched at an input where the power is undefined. Never throws.
 */
KX_API void pdf_eval_function(kx_context *ctx, pdf_function *function, const float *in, int inlen, float *out,
                              int outlen);

/* Shadings and patterns (ISO 32000-1, 8.7) */

/* The shade of a shading dictionary, or of a shading pattern. */
KX_API kx_shade *pdf_load_shading(kx_context *ctx, pdf_document *doc, pdf_obj *obj);

/* A tiling pattern. */
typedef struct pdf_pattern {
    kx_storable storable;
    int ismask; /* uncoloured: painted in the current colour */
    float xstep, ystep;
    kx_matrix matrix;
    kx_rect bbox;
    pdf_document *document; /* borrowed */
    pdf_obj *resources;     /* may be NULL */
    pdf_obj *contents;      /* the pattern's own object, whose stream draws one cell */
    int id;                 /* for kx_begin_tile_id: not 0, and that of no other pattern of the store */
} pdf_pattern;

/*
 * Loads the tiling pattern of obj, or finds it in the store; the caller owns the result. Keep adds a reference and drop
 * removes one; both accept NULL.
 */
KX_API pdf_pattern *pdf_load_pattern(kx_context *ctx, pdf_document *doc, pdf_obj *obj);
KX_API pdf_pattern *pdf_keep_pattern(kx_context *ctx, pdf_pattern *pattern);
KX_API void pdf_drop_pattern(kx_context *ctx, pdf_pattern *pattern);

/*
 * Writing each image and font only once. A find returns a new reference to the object that the document has already,
 * or NULL, and always writes the digest under which to insert a new one. An insert returns a new reference to the
 * object now recorded: `obj`, or with a warning the one that was there before.
 */

/* The first call decodes every image of the document, and throws what that throws. */
KX_API pdf_obj *pdf_find_image_resource(kx_context *ctx, pdf_document *doc, kx_image *image, unsigned char digest[16]);
KX_API pdf_obj *pdf_insert_image_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16],
                                          pdf_obj *obj);

/* `kind` and `encoding` tell apart the ways to write one font; fonts of one file whose widths differ are told apart
 * too. Throws for a font without a file. */
KX_API pdf_obj *pdf_find_font_resource(kx_context *ctx, pdf_document *doc, int kind, int encoding, kx_font *font,
                                       unsigned char digest[16]);
KX_API pdf_obj *pdf_insert_font_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16],
                                         pdf_obj *obj);

KX_END_C

#endif
