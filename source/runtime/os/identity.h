// Which file a name or an open file is, and in what state, to tell the same file and a changed one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kx::os {

struct FileIdentity {
    uint64_t device;
    uint64_t index; // The inode, or the file index on Windows.
    int64_t size;
    int64_t modified; // In nanoseconds, on the clock and with the precision of the file system.
    int64_t changed;  // When the file or its state last changed, as modified; unlike it, no program can set it back.

    bool is_same_file(const FileIdentity &other) const { return device == other.device && index == other.index; }
    bool operator==(const FileIdentity &) const = default;
};

/// Of an open file. Nothing, with errno set, on failure.
std::optional<FileIdentity> identify(FILE *file);

/// Of the file that a name leads to through symbolic links. Nothing, with errno set, when there is none or on failure.
std::optional<FileIdentity> identify(const char *name);

} // namespace kx::os
