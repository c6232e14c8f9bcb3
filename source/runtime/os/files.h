// What differs between operating systems about files, beyond kelvo/os.h. Names are UTF-8.
#pragma once

#include "kelvo/os.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace kx::os {

#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\";
#else
inline constexpr std::string_view path_separators = "/";
#endif

/// The text for errno.
inline const char *last_error()
{
    return std::strerror(errno);
}

/// fseek and ftell with 64-bit offsets. On failure they answer false and -1, and set errno.
bool seek(FILE *file, int64_t offset, int whence);
int64_t tell(FILE *file);

bool is_directory(const char *name);

/// Whether the name stands for something that is to be written through and never removed: a device, a pipe, a
/// directory, or an alias of an open file such as /dev/stdout.
bool is_special_file(const char *name);

/// As kx_fopen_utf8, for a wide name.
FILE *open_wide(const wchar_t *name, const char *mode);

struct MallocDeleter {
    void operator()(void *block) const { std::free(block); }
};

/// Owns a string from the C library's allocator, such as a converted file name.
template <class Character>
using MallocString = std::unique_ptr<Character[], MallocDeleter>;

/// A name that no file has, or null.
MallocString<char> temporary_name();

} // namespace kx::os
