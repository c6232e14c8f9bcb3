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
    return info.st_mode & _S_IFMT;
}

LONG files_moved_aside; // For names that no other file has.

int errno_of(DWORD error)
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
    default:
        return EINVAL;
    }
}

/// A file open only for reading lets others rename, replace and remove it, as on POSIX systems, so that a document can
/// be saved over the file it is read from.
FILE *open_shared_for_reading(const wchar_t *name, const char *mode)
{
    HANDLE handle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    const int flags = _O_RDONLY | (std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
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

/// A file that is open, if only for reading, can be renamed but not replaced: so the old one moves aside first, and is
/// removed once the last reader lets go of it. Answers false and sets errno on failure.
bool replace_by_moving_aside(const wchar_t *from, const wchar_t *to)
{
    const std::wstring_view target{to};
    const size_t folder_length = target.find_last_of(L"/\\") + 1;
    wchar_t aside[MAX_PATH + 40];
    if (swprintf(aside, std::size(aside), L"%.*ls.%ls.kelvo-old-%lx-%lx", static_cast<int>(folder_length),
                 target.data(), target.data() + folder_length, GetCurrentProcessId(),
                 InterlockedIncrement(&files_moved_aside)) < 0 ||
        !MoveFileExW(to, aside, MOVEFILE_WRITE_THROUGH))
        return false;
    if (MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(aside);
        return true;
    }
    errno = errno_of(GetLastError());
    // The old file gets its name back, or failing that a copy of it does: it never stays under the other name alone.
    const int error = errno;
    if (!MoveFileExW(aside, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) && CopyFileW(aside, to, false))
        DeleteFileW(aside);
    errno = error;
    return false;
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
    return file_type(name) == _S_IFDIR;
}

bool is_special_file(const char *name)
{
    return file_type(name).value_or(_S_IFREG) != _S_IFREG;
}

FILE *open_special(const char *name)
{
    return kx_fopen_utf8(name, "wb+");
}

bool can_seek(FILE *file)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
}

FILE *open_wide(const wchar_t *name, const char *mode)
{
    if (mode[0] == 'r' && !std::strchr(mode, '+'))
        return open_shared_for_reading(name, mode);
    const WideString wide_mode{kx_wchar_from_utf8(mode)};
    return wide_mode ? _wfopen(name, wide_mode.get()) : nullptr;
}

MallocString<char> temporary_name()
{
    const WideString wide{_wtempnam(nullptr, L"kelvo")};
    return MallocString<char>{wide ? kx_utf8_from_wchar(wide.get()) : nullptr};
}

FILE *create_new(const char *name, const char *)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    if (!wide) {
        errno = ENOMEM;
        return nullptr;
    }
    int descriptor = -1;
    if (_wsopen_s(&descriptor, wide.get(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    FILE *file = _fdopen(descriptor, "wb+");
    if (!file) {
        const int error = errno;
        _close(descriptor);
        _wremove(wide.get());
        errno = error;
    }
    return file;
}

FILE *create_temporary()
{
    // tmpfile would make it in the root folder of the drive, which users may seldom write.
    const WideString name{_wtempnam(nullptr, L"kelvo")};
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

MallocString<char> resolve_links(const char *name)
{
    // Links are rare here, and the system resolves them when it replaces a file.
    MallocString<char> copy{_strdup(name)};
    if (!copy)
        errno = ENOMEM;
    return copy;
}

bool may_write(const char *name)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    if (!wide) {
        errno = ENOMEM;
        return false;
    }
    return _waccess(wide.get(), 2) == 0 || errno == ENOENT;
}

bool sync(FILE *file)
{
    return fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool sync_folder_of(const char *)
{
    // Renames that write through reach the disk with the folder's entry.
    return true;
}

bool replace(const char *from, const char *to)
{
    const WideString wide_from{kx_wchar_from_utf8(from)}, wide_to{kx_wchar_from_utf8(to)};
    if (!wide_from || !wide_to) {
        errno = ENOMEM;
        return false;
    }
    if (MoveFileExW(wide_from.get(), wide_to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD refusal = GetLastError();
    errno = errno_of(refusal);
    // A folder is never replaced by a file, as on other systems; moving it aside would take its name from it. Only a
    // file that is open can be moved aside where it cannot be replaced.
    const DWORD attributes = GetFileAttributesW(wide_to.get());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (refusal != ERROR_ACCESS_DENIED && refusal != ERROR_SHARING_VIOLATION)) {
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
        return false;
    }
    return replace_by_moving_aside(wide_from.get(), wide_to.get());
}

bool truncate(FILE *file, int64_t length)
{
    return fflush(file) == 0 && _chsize_s(_fileno(file), length) == 0;
}

} // namespace kx::os
