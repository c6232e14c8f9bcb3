/* Preloaded into a test program, moves the file $KX_SWAP_FROM, where there is one, to the name $KX_SWAP_INTO just
 * before the program opens that name's last part in a folder of its own, to be read or written but not made: as another
 * user would who slips a file in between a look at the name and its open. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static void swap_before(const char *path, int flags)
{
    const char *from = getenv("KX_SWAP_FROM"), *into = getenv("KX_SWAP_INTO");
    const char *leaf = into ? strrchr(into, '/') : NULL;
    if (!(flags & O_CREAT) && from && leaf && strcmp(path, leaf + 1) == 0)
        rename(from, into);
}

static int open_at(const char *real_name, int folder, const char *path, int flags, va_list more)
{
    const mode_t mode = (flags & O_CREAT) ? va_arg(more, mode_t) : 0;
    swap_before(path, flags);
    int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, real_name);
    return real(folder, path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list more;
    va_start(more, flags);
    const int opened = open_at("openat", folder, path, flags, more);
    va_end(more);
    return opened;
}

int openat64(int folder, const char *path, int flags, ...)
{
    va_list more;
    va_start(more, flags);
    const int opened = open_at("openat64", folder, path, flags, more);
    va_end(more);
    return opened;
}
