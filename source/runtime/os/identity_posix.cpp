#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "runtime/os/identity.h"

#include <sys/stat.h>

namespace {

kx::os::FileIdentity identity_of(const struct stat &info)
{
    constexpr int64_t nanoseconds = 1'000'000'000;
    return {
        .device = static_cast<uint64_t>(info.st_dev),
        .index = static_cast<uint64_t>(info.st_ino),
        .size = static_cast<int64_t>(info.st_size),
#ifdef __APPLE__
        .modified = static_cast<int64_t>(info.st_mtimespec.tv_sec) * nanoseconds + info.st_mtimespec.tv_nsec,
        .changed = static_cast<int64_t>(info.st_ctimespec.tv_sec) * nanoseconds + info.st_ctimespec.tv_nsec,
#else
        .modified = static_cast<int64_t>(info.st_mtim.tv_sec) * nanoseconds + info.st_mtim.tv_nsec,
        .changed = static_cast<int64_t>(info.st_ctim.tv_sec) * nanoseconds + info.st_ctim.tv_nsec,
#endif
    };
}

} // namespace

namespace kx::os {

std::optional<FileIdentity> identify(FILE *file)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

std::optional<FileIdentity> identify(const char *name)
{
    struct stat info;
    if (stat(name, &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

} // namespace kx::os
