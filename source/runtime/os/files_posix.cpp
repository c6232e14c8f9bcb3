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

bool is_special_file(const char *name)
{
    struct stat info;
    if (stat(name, &info) == 0 && !S_ISREG(info.st_mode))
        return true;
    // The links to a process's open files lead to regular files when those have been redirected.
    const std::string_view path{name};
    return (path.starts_with("/dev/") || path.starts_with("/proc/")) && lstat(name, &info) == 0 &&
           S_ISLNK(info.st_mode);
}

FILE *open_wide(const wchar_t *name, const char *mode)
{
    const MallocString<char> narrow{kx_utf8_from_wchar(name)};
    return narrow ? fopen(narrow.get(), mode) : nullptr;
}

MallocString<char> temporary_name()
{
    MallocString<char> name{strdup(P_tmpdir "/kelvoXXXXXX")};
    const int descriptor = name ? mkstemp(name.get()) : -1;
    if (descriptor < 0)
        return nullptr;
    close(descriptor);
    unlink(name.get());
    return name;
}

FILE *create_new(const char *name, const char *like)
{
    const int descriptor = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    // Not being able to copy the permissions is no reason to fail the save.
    struct stat old;
    if (stat(like, &old) == 0)
        (void)fchmod(descriptor, old.st_mode & 07777);
    FILE *file = fdopen(descriptor, "wb+");
    if (!file) {
        const int error = errno;
        close(descriptor);
        unlink(name);
        errno = error;
    }
    return file;
}

bool replace(const char *from, const char *to)
{
    return rename(from, to) == 0;
}

bool truncate(FILE *file, int64_t length)
{
    return fflush(file) == 0 && ftruncate(fileno(file), length) == 0;
}

} // namespace kx::os
