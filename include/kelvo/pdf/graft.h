/* Copying objects, with everything they refer to, from one document into another. */
#ifndef KELVO_PDF_GRAFT_H
#define KELVO_PDF_GRAFT_H

#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* Remembers which objects of one source document have been copied, so that shared ones are copied once. */
typedef struct pdf_graft_map pdf_graft_map;

/* The map keeps `destination`, and later the source, alive. */
KX_API pdf_graft_map *pdf_new_graft_map(kx_context *ctx, pdf_document *destination);
KX_API pdf_graft_map *pdf_keep_graft_map(kx_context *ctx, pdf_graft_map *map);
KX_API void pdf_drop_graft_map(kx_context *ctx, pdf_graft_map *map);

/*
 * Returns the copy, which the caller drops. Throws for an object of a second source and for a reference beyond the
 * source's numbers; the map then forgets what this call copied, so that it can be tried again.
 */
KX_API pdf_obj *pdf_graft_mapped_object(kx_context *ctx, pdf_graft_map *map, pdf_obj *obj);

/* The same with a map for this call alone. */
KX_API pdf_obj *pdf_graft_object(kx_context *ctx, pdf_document *destination, pdf_obj *obj);

KX_END_C

#endif
