/*
 * Memory from the context's allocator.
 *
 * When the allocator refuses, cached values are evicted from the store and it is asked again. If that does not help,
 * or count x size does not fit a size_t, these functions throw KX_ERROR_MEMORY; those named _no_throw return NULL.
 * A request for no bytes returns NULL and is not an error. Free every block with kx_free.
 */
#ifndef KELVO_MEMORY_H
#define KELVO_MEMORY_H

#include "kelvo/system.h"

KX_BEGIN_C

/* An uninitialised block. */
KX_API void *kx_malloc(kx_context *ctx, size_t size);
KX_API void *kx_malloc_no_throw(kx_context *ctx, size_t size);

/* An uninitialised array. */
KX_API void *kx_malloc_array(kx_context *ctx, size_t count, size_t size);
KX_API void *kx_malloc_array_no_throw(kx_context *ctx, size_t count, size_t size);

/* An array filled with zeros. */
KX_API void *kx_calloc(kx_context *ctx, size_t count, size_t size);
KX_API void *kx_calloc_no_throw(kx_context *ctx, size_t count, size_t size);

/* Moves `block`, which may be NULL, to an array of another size. No bytes frees it; a failure leaves it valid. */
KX_API void *kx_resize_array(kx_context *ctx, void *block, size_t count, size_t size);
KX_API void *kx_resize_array_no_throw(kx_context *ctx, void *block, size_t count, size_t size);

/* A copy of a string, which the caller frees with kx_free. */
KX_API char *kx_strdup(kx_context *ctx, const char *text);

/* Frees a block. NULL is ignored. */
KX_API void kx_free(kx_context *ctx, void *block);

KX_END_C

#endif
