/*
 * Writing objects in PDF syntax. References are printed, not followed. With `tight` set there is white space only
 * where two tokens would merge; otherwise dictionaries are indented over several lines.
 */
#ifndef KELVO_PDF_PRINT_H
#define KELVO_PDF_PRINT_H

#include "kelvo/output.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* Returns the length of the whole text. Stores at most `capacity` bytes of it, and a NUL if there is room left. */
KX_API size_t pdf_sprint_obj(kx_context *ctx, char *buf, size_t capacity, pdf_obj *obj, int tight);

/* Writes the text and returns its length. */
KX_API size_t pdf_print_obj(kx_context *ctx, kx_output *out, pdf_obj *obj, int tight);

/* The same two with strings encrypted as part of the object `num`, `gen`. `crypt` may be NULL. */
KX_API size_t pdf_sprint_encrypted_obj(kx_context *ctx, char *buf, size_t capacity, pdf_obj *obj, int tight,
                                       pdf_crypt *crypt, int num, int gen);
KX_API size_t pdf_print_encrypted_obj(kx_context *ctx, kx_output *out, pdf_obj *obj, int tight, pdf_crypt *crypt,
                                      int num, int gen);

/* Writes the indented form and a line feed to the standard output. */
KX_API void pdf_debug_obj(kx_context *ctx, pdf_obj *obj);

KX_END_C

#endif
