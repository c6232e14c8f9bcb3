/*
 * Reads a file's state with fstat or stat and packs it into one comparable record, both ways
 * sharing the same conversion. The offset width is set before any system header, so that sizes
 * beyond 32 bits fit in struct stat.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "runtime/os/identity.h"

#include <sys/stat.h>

namespace {

int64_t nanoseconds_of(const timespec &time)
{
    constexpr int64_t nanoseconds_per_second = 1'000'000'000;
    // The cast widens before multiplying, for systems whose time_t has 32 bits: 2 seconds and 5
    // nanoseconds give 2,000,000,005.
    return static_cast<int64_t>(time.tv_sec) * nanoseconds_per_second + time.tv_nsec;
}

kx::os::FileIdentity identity_of(const struct stat &info)
{
    return {
        .device = static_cast<uint64_t>(info.st_dev),
        .index = static_cast<uint64_t>(info.st_ino),
        .size = static_cast<int64_t>(info.st_size),
#ifdef __APPLE__
        .modified = nanoseconds_of(info.st_mtimespec),
        .changed = nanoseconds_of(info.st_ctimespec),
#else
        .modified = nanoseconds_of(info.st_mtim),
        .changed = nanoseconds_of(info.st_ctim),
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
