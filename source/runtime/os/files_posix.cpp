#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "runtime/os/files.h"

#include "support/scope.h"

#include <algorithm>
#include <climits>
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

FILE *open_special(const char *name)
{
    struct stat info;
    const bool is_pipe = stat(name, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    return fopen(name, is_pipe ? "wb" : "wb+");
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
    // Not being able to copy the permissions is no reason to fail the save; but a file that another user would own
    // must not carry set-user or set-group bits for the one who saved it. The owner goes first, since changing it may
    // clear those bits.
    struct stat old, made;
    if (stat(like, &old) == 0 && fstat(descriptor, &made) == 0) {
        mode_t mode = old.st_mode & 07777;
        if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
            fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            (void)fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
            mode &= ~mode_t{S_ISUID | S_ISGID};
        }
        (void)fchmod(descriptor, mode);
    }
    FILE *file = fdopen(descriptor, "wb+");
    if (!file) {
        const int error = errno;
        close(descriptor);
        unlink(name);
        errno = error;
    }
    return file;
}

FILE *create_temporary()
{
    return tmpfile();
}

namespace {

/// The name that the symbolic link `link` leads to. Answers null and sets errno on failure.
MallocString<char> follow_link(const char *link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target);
    if (length < 0)
        return nullptr;
    if (static_cast<size_t>(length) == sizeof target) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // A relative target is relative to the folder of the link.
    const std::string_view name{link}, leads_to{target, static_cast<size_t>(length)};
    const size_t folder_length = leads_to.starts_with('/') ? 0 : name.find_last_of('/') + 1;
    MallocString<char> next{static_cast<char *>(std::malloc(folder_length + leads_to.size() + 1))};
    if (!next) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(next.get(), name.data(), folder_length);
    std::memcpy(next.get() + folder_length, leads_to.data(), leads_to.size());
    next[folder_length + leads_to.size()] = '\0';
    return next;
}

} // namespace

MallocString<char> resolve_links(const char *name)
{
    // As many links as the kernel follows in one name.
    constexpr int max_links = 40;
    MallocString<char> path{strdup(name)};
    if (!path)
        errno = ENOMEM;
    for (int links = 0; path; ++links) {
        struct stat info;
        if (lstat(path.get(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (links == max_links) {
            errno = ELOOP;
            return nullptr;
        }
        path = follow_link(path.get());
    }
    return nullptr;
}

bool may_write(const char *name)
{
    return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

bool sync(FILE *file)
{
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool sync_folder_of(const char *name)
{
    const std::string_view path{name};
    const size_t slash = path.find_last_of('/');
    const int folder = slash == path.npos ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : [&] {
        MallocString<char> folder_name{strndup(name, std::max<size_t>(slash, 1))};
        return folder_name ? open(folder_name.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    }();
    if (folder < 0)
        return false;
    const kx::Defer close_folder{[&] {
        const int error = errno;
        close(folder);
        errno = error;
    }};
    return fsync(folder) == 0 || errno == EINVAL;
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
