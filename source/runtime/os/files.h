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

#ifdef _WIN32
/// The errno for a Windows error code.
int errno_of(unsigned long error);

/// A FILE over a handle of the system's, which it then owns, with the flags of _open_osfhandle: closed on failure.
FILE *file_of_handle(void *handle, int flags, const char *mode);
#endif

/// fseek and ftell with 64-bit offsets. On failure they answer false and -1, and set errno.
bool seek(FILE *file, int64_t offset, int whence);
int64_t tell(FILE *file);

bool is_directory(const char *name);

/// Whether the file has positions to seek to, which pipes and terminals have not.
bool can_seek(FILE *file);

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

/// What the file that replaces another is called beside it, around the other's name: the dot hides it from listings
/// while it is written, and the suffix tells whose it is. Its six X become random letters and digits.
inline constexpr std::string_view sibling_prefix = ".";
inline constexpr std::string_view sibling_suffix = ".kelvo-XXXXXX";

/// Creates a file of the system's for writing and reading, which goes when it is closed. Answers null and sets errno
/// on failure.
FILE *create_temporary();

/// Cuts an open file back to a length. Answers false and sets errno on failure.
bool truncate(FILE *file, int64_t length);

} // namespace kx::os
