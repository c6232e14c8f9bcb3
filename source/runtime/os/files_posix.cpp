/*
 * Thin wrappers over the C library and POSIX calls, with 64-bit file offsets requested before the
 * first system header, as the macro has no effect after that.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "runtime/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *kx_fopen_utf8(const char *name, const char *mode)
{
    return fopen(name, mode);
}

int kx_remove_utf8(const char *name)
{
    return remove(name);
}

namespace kx::os {

bool seek(FILE *file, int64_t offset, int whence)
{
    return fseeko(file, offset, whence) == 0;
}

int64_t tell(FILE *file)
{
    return ftello(file);
}

bool is_directory(const char *name)
{
    struct stat info;
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

bool can_seek(FILE *file)
{
    return lseek(fileno(file), 0, SEEK_CUR) != -1;
}

FILE *open_wide(const wchar_t *name, const char *mode)
{
    const MallocString<char> narrow{kx_utf8_from_wchar(name)};
    return narrow ? fopen(narrow.get(), mode) : nullptr;
}

FILE *create_temporary()
{
    return tmpfile();
}

bool truncate(FILE *file, int64_t length)
{
    // Flushing comes first: bytes still in the stream's buffer would otherwise be written after
    // the cut and could lengthen the file again.
    return fflush(file) == 0 && ftruncate(fileno(file), length) == 0;
}

} // namespace kx::os
