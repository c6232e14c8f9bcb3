/* What the example hosts share in reading their command lines.
 *
 * They take their command lines in UTF-8, as the library takes file names and passwords. Windows hands main its
 * arguments in the ANSI code page, which has no room for most characters, so there they are read again from the wide
 * command line.
 *
 * --help (and -h) prints the usage on standard output and ends with status 0. A command line that is wrong is named on
 * standard error, with the usage after it, and ends with status 2. */
#ifndef KX_EXAMPLES_ARGUMENTS_H
#define KX_EXAMPLES_ARGUMENTS_H

#include <stdio.h>
#include <string.h>

enum { STATUS_OK = 0, STATUS_ERROR = 1, STATUS_USAGE = 2 };

static inline int asks_for_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

static inline int show_help(const char *usage)
{
    fputs(usage, stdout);
    return STATUS_OK;
}

/* Says what is wrong, and with which argument when there is one. Answers the status to end with. */
static inline int usage_error(const char *program, const char *usage, const char *problem, const char *argument)
{
    if (argument)
        fprintf(stderr, "%s: %s '%s'\n\n%s", program, problem, argument, usage);
    else
        fprintf(stderr, "%s: %s\n\n%s", program, problem, usage);
    return STATUS_USAGE;
}

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <kelvo/os.h>
#include <stdlib.h>
#include <windows.h>

#include <shellapi.h> /* After windows.h, which it needs. */

/* The arguments in UTF-8, for as long as the program runs; argv itself if they cannot be had. */
static inline char **utf8_arguments(int argc, char **argv)
{
    int count = 0;
    int i;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    char **utf8 = wide && count == argc ? calloc((size_t)count + 1, sizeof *utf8) : NULL;
    for (i = 0; utf8 && i < count; ++i) {
        utf8[i] = kx_utf8_from_wchar(wide[i]);
        if (!utf8[i])
            utf8 = NULL;
    }
    LocalFree(wide);
    return utf8 ? utf8 : argv;
}
#else
static inline char **utf8_arguments(int argc, char **argv)
{
    (void)argc;
    return argv;
}
#endif

#endif
