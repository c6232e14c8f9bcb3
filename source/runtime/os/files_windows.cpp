#include "runtime/os/files.h"

#include <fcntl.h>
#include <io.h>
#include <optional>
#include <share.h>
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

FILE *open_wide(const wchar_t *name, const char *mode)
{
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

bool replace(const char *from, const char *to)
{
    const WideString wide_from{kx_wchar_from_utf8(from)}, wide_to{kx_wchar_from_utf8(to)};
    if (!wide_from || !wide_to) {
        errno = ENOMEM;
        return false;
    }
    if (MoveFileExW(wide_from.get(), wide_to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
}

bool truncate(FILE *file, int64_t length)
{
    return fflush(file) == 0 && _chsize_s(_fileno(file), length) == 0;
}

} // namespace kx::os
