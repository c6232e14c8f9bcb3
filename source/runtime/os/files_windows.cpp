/*
 * Converts UTF-8 names to wide ones and opens files so that they behave much as on POSIX systems.
 * Opening by a UTF-8 name converts it and goes on to the wide opener, which sends plain reads
 * through CreateFileW and other modes to the C library. Failures of the system's own calls become
 * errno values on the way.
 */
#include "runtime/os/files.h"

#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <optional>
#include <share.h>
#include <string_view>
#include <sys/stat.h>
#include <wchar.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using WideString = kx::os::MallocString<wchar_t>;

/// One of the _S_IF constants, or nothing when there is no such file.
std::optional<int> file_type(const char *name)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    struct _stat64 info;
    if (!wide || _wstat64(wide.get(), &info) != 0)
        return std::nullopt;
    // The mask drops the permission bits, leaving a value that can be compared with a single
    // constant.
    return info.st_mode & _S_IFMT;
}

} // namespace

int kx::os::errno_of(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EINVAL;
    }
}

FILE *kx::os::file_of_handle(void *handle, int flags, const char *mode)
{
    // Success passes the handle to the descriptor, and _fdopen passes the descriptor to the
    // stream. So each failure closes just the outermost owner: CloseHandle before the first step
    // has worked, _close after it, which closes the handle too.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(descriptor, mode);
    if (!file)
        _close(descriptor);
    return file;
}

namespace {

/// A file open only for reading lets others rename, replace and remove it, as on POSIX systems, so that a document can
/// be saved over the file it is read from.
FILE *open_shared_for_reading(const wchar_t *name, const char *mode)
{
    HANDLE handle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = kx::os::errno_of(GetLastError());
        return nullptr;
    }
    // The descriptor needs the same text or binary choice as the stream: "rb" gives _O_BINARY, "r"
    // gives _O_TEXT.
    return kx::os::file_of_handle(handle, _O_RDONLY | (std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT), mode);
}

} // namespace

FILE *kx_fopen_utf8(const char *name, const char *mode)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    return wide ? kx::os::open_wide(wide.get(), mode) : nullptr;
}

int kx_remove_utf8(const char *name)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    if (wide)
        return _wremove(wide.get());
    errno = ENOMEM;
    return -1;
}

namespace kx::os {

bool seek(FILE *file, int64_t offset, int whence)
{
    return _fseeki64(file, offset, whence) == 0;
}

int64_t tell(FILE *file)
{
    return _ftelli64(file);
}

bool is_directory(const char *name)
{
    // An empty optional equals no value, so a name that leads nowhere answers false.
    return file_type(name) == _S_IFDIR;
}

bool can_seek(FILE *file)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
}

FILE *open_wide(const wchar_t *name, const char *mode)
{
    // "r" and "rb" take the sharing route; "r+" also writes, so it goes to _wfopen with the rest.
    if (mode[0] == 'r' && !std::strchr(mode, '+'))
        return open_shared_for_reading(name, mode);
    const WideString wide_mode{kx_wchar_from_utf8(mode)};
    return wide_mode ? _wfopen(name, wide_mode.get()) : nullptr;
}

FILE *create_temporary()
{
    // tmpfile would make it in the root folder of the drive, which users may seldom write.
    const WideString name{_wtempnam(nullptr, L"kelvo")};
    // _O_EXCL makes the open fail if another file has taken the name since it was generated, and
    // _O_TEMPORARY deletes the file when its last descriptor closes.
    int descriptor = -1;
    if (!name ||
        _wsopen_s(&descriptor, name.get(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    FILE *file = _fdopen(descriptor, "wb+");
    if (!file)
        _close(descriptor);
    return file;
}

bool truncate(FILE *file, int64_t length)
{
    // The stream's buffer must be empty before the cut, or a later flush could write past the new
    // end.
    return fflush(file) == 0 && _chsize_s(_fileno(file), length) == 0;
}

} // namespace kx::os
