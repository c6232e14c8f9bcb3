/* Formatted printing that gives the same text on every platform and in every locale.
 *
 * It resembles printf but is not printf. A conversion is "%", flags ("+", " ", "0"), a width, a "." with a precision
 * (either may be "*"), a length and a letter. The length "l" means 64 bits everywhere; "z" and "t" mean size_t and
 * ptrdiff_t.
 *
 *     %d %u %x   integers                     %c   a byte
 *     %e %f      doubles, as printf has them  %C   a rune, as UTF-8
 *     %g         a float in its shortest      %s   a string (no width or precision)
 *                form, never with an exponent %q   a string in double quotes, with escapes
 *     %M %R %P   a pointer to a kx_matrix,    %(   a string as a PDF literal string
 *                kx_rect or kx_point, as %g   %p   a pointer
 *
 * Any other letter, "%i" and "%X" among them, is printed with its "%" and takes no argument.
 */
#ifndef KELVO_FORMAT_H
#define KELVO_FORMAT_H

#include "kelvo/system.h"

#include <stdarg.h>
#include <stddef.h>

KX_BEGIN_C

typedef void kx_format_emit_fn(kx_context *ctx, void *user, int byte);

/* Passes the formatted text to emit, a byte at a time. Throws only what emit throws. */
KX_API void kx_format_string(kx_context *ctx, void *user, kx_format_emit_fn *emit, const char *format, va_list args);

/* Store at most size - 1 bytes and a NUL (nothing when size is 0), and return the length of the whole text. */
KX_API size_t kx_snprintf(char *buffer, size_t size, const char *format, ...);
KX_API size_t kx_vsnprintf(char *buffer, size_t size, const char *format, va_list args);

/* Returns the text in a new block that the caller releases with kx_free. Throws when memory runs out. */
KX_API char *kx_asprintf(kx_context *ctx, const char *format, ...);

KX_END_C

#endif
