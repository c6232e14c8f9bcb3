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

/// What create_beside adds to a name, without the NUL.
inline constexpr std::string_view sibling_suffix = ".XXXXXX";

/// Creates a file that did not exist, for writing and reading, in the folder of `name`, and writes its name into
/// `sibling`, which has room for `name`, sibling_suffix and a NUL. It gets the permissions of the file called `name`,
/// if there is one, since it is to take that file's place. Answers null and sets errno on failure.
FILE *create_beside(const char *name, char *sibling);

/// Opens a file that must not exist yet, for writing and reading, with the permissions of the file `like` if that
/// exists. Answers null and sets errno (EEXIST when the name is taken) on failure.
FILE *create_new(const char *name, const char *like);

/// Puts the file `from` in the place of `to`, in one step: a reader sees one or the other, never neither. Answers
/// false and sets errno on failure.
bool replace(const char *from, const char *to);

/// Cuts an open file back to a length. Answers false and sets errno on failure.
bool truncate(FILE *file, int64_t length);

} // namespace kx::os
