/* The example hosts take their command lines in UTF-8, as the library takes file names and passwords. Windows hands
 * main its arguments in the ANSI code page, which has no room for most characters, so there they are read again from
 * the wide command line. */
#ifndef KX_EXAMPLES_ARGUMENTS_H
#define KX_EXAMPLES_ARGUMENTS_H

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <kelvo/os.h>
#include <stdlib.h>
#include <windows.h>

#include <shellapi.h> /* After windows.h, which it needs. */

/* The arguments in UTF-8, for as long as the program runs; argv itself if they cannot be had. */
static char **utf8_arguments(int argc, char **argv)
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
static char **utf8_arguments(int argc, char **argv)
{
    (void)argc;
    return argv;
}
#endif

#endif
