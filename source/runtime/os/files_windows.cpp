#include "runtime/os/files.h"

#include <optional>
#include <sys/stat.h>
#include <wchar.h>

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

} // namespace kx::os
