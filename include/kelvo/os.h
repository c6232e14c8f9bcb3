/* File names in UTF-8 on every platform, and command-line options for small hosts. */
#ifndef KELVO_OS_H
#define KELVO_OS_H

#include "kelvo/system.h"

#include <stddef.h>
#include <stdio.h>

KX_BEGIN_C

/* Convert between UTF-8 and the platform's wide strings (UTF-16 on Windows). The caller releases the result with the C
 * library's free; it is NULL when memory runs out. */
KX_API wchar_t *kx_wchar_from_utf8(const char *text);
KX_API char *kx_utf8_from_wchar(const wchar_t *wide);

/* fopen and remove for UTF-8 names, with the same results and errno. */
KX_API FILE *kx_fopen_utf8(const char *name, const char *mode);
KX_API int kx_remove_utf8(const char *name);

/* Releases count strings and their array with the C library's free. */
KX_API void kx_free_argv(int count, char **argv);

/* A name for a temporary file that does not exist yet; release it with kx_free. Throws when there is none. */
KX_API char *kx_tempfilename(kx_context *ctx);

/* Returns the next option letter, '?' for one that is not in options, ':' when its argument is missing, or -1 after the
 * last option. In options, a letter that takes an argument is followed by ':'. The state is process-wide. */
KX_API int kx_getopt(int argc, char *const *argv, const char *options);

KX_API extern int kx_optind;   /* the index of the next argument; set it to 0 to start again */
KX_API extern char *kx_optarg; /* the argument of the option just returned, or NULL */

KX_END_C

#endif
