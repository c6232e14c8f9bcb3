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

/// Opens a special file for writing: pipes and sockets only for that, since reading one back would take what was
/// written from its reader, other kinds for reading too. Answers null and sets errno on failure.
FILE *open_special(const char *name);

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

/// What create_beside adds to a name at most, without the NUL: a dot before the file's own name, and a suffix after it.
inline constexpr std::string_view sibling_prefix = ".";
inline constexpr std::string_view sibling_suffix = ".kelvo-XXXXXX";

/// Creates a file that did not exist, for writing and reading, in the folder of `name`, and writes its name into
/// `sibling`, which has room for `name`, sibling_prefix, sibling_suffix and a NUL. It gets the permissions, the owner
/// and the group of the file called `name`, if there is one, since it is to take that file's place; where the owner
/// cannot be kept, it gets no set-user or set-group bit. Answers null and sets errno on failure.
FILE *create_beside(const char *name, char *sibling);

/// Opens a file that must not exist yet, for writing and reading, with the permissions, owner and group of the file
/// `like` if that exists, as create_beside. Answers null and sets errno (EEXIST when the name is taken) on failure.
FILE *create_new(const char *name, const char *like);

/// Creates a file of the system's own for writing and reading, which goes when it is closed. Answers null and sets
/// errno on failure.
FILE *create_temporary();

/// The file that a name leads to through symbolic links, which need not exist, or the name itself when it is no link.
/// Answers null and sets errno on failure.
MallocString<char> resolve_links(const char *name);

/// Whether the caller may write the file that the name stands for: false with errno set when it exists and may not be
/// written, true when it may or does not exist.
bool may_write(const char *name);

/// Writes what the C library and the system hold of a file to the disk. Answers false and sets errno on failure.
bool sync(FILE *file);

/// Writes the folder that holds `name` to the disk, so that a file renamed into it stays there. Answers false and sets
/// errno on failure; a file system that cannot do it is no failure.
bool sync_folder_of(const char *name);

/// Puts the file `from` in the place of `to`, in one step: a reader sees one or the other, never neither. Answers
/// false and sets errno on failure.
bool replace(const char *from, const char *to);

/// Cuts an open file back to a length. Answers false and sets errno on failure.
bool truncate(FILE *file, int64_t length);

} // namespace kx::os
