/* Strings, paths, numbers and UTF-8. Nothing here depends on the locale. */
#ifndef KELVO_STRINGS_H
#define KELVO_STRINGS_H

#include "kelvo/system.h"

#include <stddef.h>
#include <stdint.h>

KX_BEGIN_C

/* The length of text, looking at no more than n bytes. */
KX_API size_t kx_strnlen(const char *text, size_t n);

/* Compares as strcmp does, with "A" to "Z" folded to lower case and bytes taken as signed. */
KX_API int kx_strcasecmp(const char *a, const char *b);

/* Cuts the text at *cursor at its first delimiter and returns it. *cursor moves past the delimiter, or becomes NULL
 * when there is none. Returns NULL when *cursor is NULL. */
KX_API char *kx_strsep(char **cursor, const char *delimiters);

/* Copy or append into an array of size bytes, keeping it terminated. Both return the length they tried to create, so a
 * result of size or more means that the text was cut. */
KX_API size_t kx_strlcpy(char *dst, const char *src, size_t size);
KX_API size_t kx_strlcat(char *dst, const char *src, size_t size);

/* Paths and page lists. */

/* Writes the directory part of a slash-separated path into dst: "." when it has none or is NULL. */
KX_API void kx_dirname(char *dst, const char *path, size_t size);

/* Decodes percent escapes in place and returns text. */
KX_API char *kx_urldecode(char *text);

/* Removes repeated slashes, "." and ".." from a path in place and returns it. An empty name stays empty. */
KX_API char *kx_cleanname(char *name);

/* Builds a page's file name. The number replaces "%d" or "%03d" in the pattern; without one it goes before the file's
 * extension. Throws, writing nothing, when the name does not fit in size bytes. */
KX_API void kx_format_output_path(kx_context *ctx, char *path, size_t size, const char *pattern, int page);

/* Whether text holds only digits, ",", "-" and "N". */
KX_API int kx_is_page_range(kx_context *ctx, const char *text);

/* Reads the next range of a list such as "1-3,7,9-N", where N is count, into *first and *last (both from 1 to count; a
 * range may descend). A number past count is taken as count, with a warning. Returns the rest of the list, or NULL when
 * no range starts at text. */
KX_API const char *kx_parse_page_range(kx_context *ctx, const char *text, int *first, int *last, int count);

/* Numbers. */

/* Reads a decimal float, "inf" or "nan", and points *end (if end is not NULL) after it. The result is the float nearest
 * to all the digits, with ties to even. Overflow, underflow and "inf" set errno to ERANGE. */
KX_API float kx_strtof(const char *text, char **end);

/* kx_strtof with a result that is always finite: overflow gives +-FLT_MAX; underflow and "nan" give 1. */
KX_API float kx_atof(const char *text);

/* Read a decimal integer, saturating at the limits of the type; NULL gives 0. */
KX_API int kx_atoi(const char *text);
KX_API int64_t kx_atoi64(const char *text);

enum { KX_GRISU_DIGITS = 16 };

/* Writes the fewest digits that read back as value (positive and finite), and a NUL, into an array of KX_GRISU_DIGITS
 * bytes, and returns their count. The value is those digits times 10 to the power *exponent. */
KX_API int kx_grisu(float value, char *digits, int *exponent);

/* UTF-8. A rune is a code point. */

enum { KX_UTF_MAX = 4, KX_REPLACEMENT_RUNE = 0xFFFD };

/* Decodes one rune and returns its length in bytes. A malformed byte gives KX_REPLACEMENT_RUNE and 1. */
KX_API int kx_chartorune(int *rune, const char *text);

/* Writes up to KX_UTF_MAX bytes, unterminated, and returns their count. A rune above U+10FFFF, and a surrogate
 * (U+D800 to U+DFFF), is written as KX_REPLACEMENT_RUNE. */
KX_API int kx_runetochar(char *out, int rune);

/* The count that kx_runetochar would return. */
KX_API int kx_runelen(int rune);

/* The number of runes in text; each malformed byte counts as one. */
KX_API int kx_utflen(const char *text);

KX_END_C

#endif
