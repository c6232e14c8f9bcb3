/*
 * CMaps: mappings from character codes to CIDs, or from codes and CIDs to Unicode (ISO 32000-1, 9.7.5 and 9.10.3).
 *
 * A CMap is built by one thread, frozen with pdf_sort_cmap, and from then on read by any number of threads. It may
 * use another CMap, whose mappings apply where it has none. The built-in CMaps are constant: keeping and dropping them
 * does nothing, and the functions that change a CMap throw for them.
 */
#ifndef KELVO_PDF_CMAP_H
#define KELVO_PDF_CMAP_H

#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

typedef struct pdf_cmap pdf_cmap;

/* The most values that one code maps to. */
enum { PDF_CMAP_MAX_VALUES = 8 };

/* Takes a reference. NULL gives NULL. */
KX_API pdf_cmap *pdf_keep_cmap(kx_context *ctx, pdf_cmap *cmap);

/* Gives a reference back. NULL is ignored. */
KX_API void pdf_drop_cmap(kx_context *ctx, pdf_cmap *cmap);

/* Loading. Each result is frozen, and the caller's to drop. */

/* Parses the text of a CMap. A CMap that the text names with "usecmap" is not loaded. Throws for a malformed block. */
KX_API pdf_cmap *pdf_load_cmap(kx_context *ctx, kx_stream *stream);

/* The CMap of a stream object, with its WMode and UseCMap entries applied; shared through the store. Without a UseCMap
 * entry, the built-in CMap that the text names with "usecmap" is used. */
KX_API pdf_cmap *pdf_load_embedded_cmap(kx_context *ctx, pdf_document *doc, pdf_obj *stream);

/* The built-in CMap of a name such as "90ms-RKSJ-H", or NULL. */
KX_API pdf_cmap *pdf_load_builtin_cmap(kx_context *ctx, const char *name);

/* The same, but throws when there is none. */
KX_API pdf_cmap *pdf_load_system_cmap(kx_context *ctx, const char *name);

/* A CMap that maps each code of `length` bytes (1 to 3) to itself. */
KX_API pdf_cmap *pdf_new_identity_cmap(kx_context *ctx, int wmode, int length);

/* Building. Where mappings overlap, the later one holds. */

/* An empty CMap, which the caller owns. */
KX_API pdf_cmap *pdf_new_cmap(kx_context *ctx);

/* Sets the writing mode: 0 is horizontal, 1 vertical. */
KX_API void pdf_set_cmap_wmode(kx_context *ctx, pdf_cmap *cmap, int wmode);

/* Makes `cmap` use and keep `usecmap`, and copy its code spaces if it has none. Throws when that would make a circle,
 * or a chain of more than 32. */
KX_API void pdf_set_usecmap(kx_context *ctx, pdf_cmap *cmap, pdf_cmap *usecmap);

/* Declares that low to high are codes of `length` bytes. More than 39 such ranges are ignored with a warning. */
KX_API void pdf_add_codespace(kx_context *ctx, pdf_cmap *cmap, unsigned int low, unsigned int high, int length);

/* Maps the codes from low to high to `out` and the values after it. */
KX_API void pdf_map_range_to_range(kx_context *ctx, pdf_cmap *cmap, unsigned int low, unsigned int high, int out);

/* Maps a code to several values. A lone UTF-16 surrogate pair becomes one value. More than PDF_CMAP_MAX_VALUES are
 * ignored with a warning. */
KX_API void pdf_map_one_to_many(kx_context *ctx, pdf_cmap *cmap, unsigned int code, const int *values, int count);

/* Freezes the mappings, which look-ups do not see before. Add none afterwards. */
KX_API void pdf_sort_cmap(kx_context *ctx, pdf_cmap *cmap);

/* Reading */

/* The writing mode. */
KX_API int pdf_cmap_wmode(kx_context *ctx, pdf_cmap *cmap);

/* The memory that the mappings take; 0 for NULL and for a built-in CMap. */
KX_API size_t pdf_cmap_size(kx_context *ctx, pdf_cmap *cmap);

/* Reads the code at `start` and answers its length in bytes. Bytes in no code space make a code as long as the code
 * space that the first of them begins, or else as the shortest code space (ISO 32000-1, 9.7.6.3). An empty string
 * gives code 0 and length 1. */
KX_API int pdf_decode_cmap(const pdf_cmap *cmap, const unsigned char *start, const unsigned char *end,
                           unsigned int *code);

/* The value of a code that maps to a single one, or -1. */
KX_API int pdf_lookup_cmap(const pdf_cmap *cmap, unsigned int code);

/* Writes all values of a code and answers how many there are; 0 when it is not mapped. */
KX_API int pdf_lookup_cmap_full(const pdf_cmap *cmap, unsigned int code, int values[PDF_CMAP_MAX_VALUES]);

KX_END_C

#endif
