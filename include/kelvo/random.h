/* The POSIX drand48 family, X' = (a * X + c) mod 2^48, with its state in the context. Not fit for making keys.
 *
 * A 48-bit number is three 16-bit words, the lowest first. The functions that take x step it in place of the context's
 * X, with the context's a and c.
 */
#ifndef KELVO_RANDOM_H
#define KELVO_RANDOM_H

#include "kelvo/system.h"

#include <stddef.h>
#include <stdint.h>

KX_BEGIN_C

/* In [0, 1). */
KX_API double kx_drand48(kx_context *ctx);
KX_API double kx_erand48(kx_context *ctx, uint16_t x[3]);

/* In [0, 2^31). */
KX_API int32_t kx_lrand48(kx_context *ctx);
KX_API int32_t kx_nrand48(kx_context *ctx, uint16_t x[3]);

/* In [-2^31, 2^31). */
KX_API int32_t kx_mrand48(kx_context *ctx);
KX_API int32_t kx_jrand48(kx_context *ctx, uint16_t x[3]);

/* Sets X from a seed. */
KX_API void kx_srand48(kx_context *ctx, int32_t seed);

/* Sets X and returns the old one, in a process-wide array that the next call overwrites. */
KX_API uint16_t *kx_seed48(kx_context *ctx, const uint16_t x[3]);

/* Sets X (three words), a (three words) and c. */
KX_API void kx_lcong48(kx_context *ctx, const uint16_t words[7]);

/* Fills n bytes, one for each step of the generator. */
KX_API void kx_memrnd(kx_context *ctx, unsigned char *bytes, size_t n);

KX_END_C

#endif
