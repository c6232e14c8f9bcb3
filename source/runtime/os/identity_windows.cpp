/*
 * Builds the identity of a file from two queries on its handle, since the change time comes only
 * from the second. An open stream lends its handle, which stays open, while a name is opened here
 * just for the query and closed again.
 */
#include "runtime/os/identity.h"

#include "runtime/os/files.h"

#include <cerrno>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

std::optional<kx::os::FileIdentity> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO times;
    // The handle of a stream comes here unchecked, so an invalid one is caught before the queries.
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        errno = EIO;
        return std::nullopt;
    }
    // The high half becomes 64 bits wide before the shift, as shifting a 32-bit DWORD by 32 is
    // undefined. High 1 and low 5 give 4,294,967,301.
    const auto join = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
    constexpr int64_t nanoseconds_per_tick = 100;
    return kx::os::FileIdentity{
        .device = info.dwVolumeSerialNumber,
        .index = join(info.nFileIndexHigh, info.nFileIndexLow),
        .size = static_cast<int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)),
        .modified =
            static_cast<int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) *
            nanoseconds_per_tick,
        .changed = static_cast<int64_t>(times.ChangeTime.QuadPart) * nanoseconds_per_tick,
    };
}

} // namespace

namespace kx::os {

std::optional<FileIdentity> identify(FILE *file)
{
    return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

std::optional<FileIdentity> identify(const char *name)
{
    const MallocString<wchar_t> wide{kx_wchar_from_utf8(name)};
    if (!wide) {
        errno = ENOMEM;
        return std::nullopt;
    }
    // Opening for no access at all reads no data and follows links; backup semantics let it open a folder too.
    const HANDLE handle = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Only the two not-found codes count as a missing file; whatever else stopped the open is
        // reported as EACCES.
        errno = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of(handle);
    CloseHandle(handle);
    return identity;
}

} // namespace kx::os
