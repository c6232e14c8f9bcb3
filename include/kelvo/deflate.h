/* Compression of data in memory into the zlib format. */
#ifndef KELVO_DEFLATE_H
#define KELVO_DEFLATE_H

#include "kelvo/buffer.h"
#include "kelvo/system.h"

#include <stddef.h>

KX_BEGIN_C

/* Any level from 0 to 9 may be given. */
enum { KX_DEFLATE_DEFAULT = -1, KX_DEFLATE_NONE = 0, KX_DEFLATE_FASTEST = 1, KX_DEFLATE_BEST = 9 };

/* The most that size bytes can grow to. */
KX_API size_t kx_deflate_bound(kx_context *ctx, size_t size);

/* Compresses into the *length bytes at destination and sets *length to the count used. Throws when they are too few. */
KX_API void kx_deflate(kx_context *ctx, unsigned char *destination, size_t *length, const unsigned char *source,
                       size_t source_length, int level);

/* Compresses into a new block of *length bytes that the caller releases with kx_free. */
KX_API unsigned char *kx_new_deflated_data(kx_context *ctx, size_t *length, const unsigned char *source,
                                           size_t source_length, int level);

/* The same for a buffer's contents. A NULL or empty buffer gives NULL and a length of 0. */
KX_API unsigned char *kx_new_deflated_data_from_buffer(kx_context *ctx, size_t *length, kx_buffer *buffer, int level);

KX_END_C

#endif
