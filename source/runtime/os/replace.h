// What replaces a file. Every file output goes through here, and this is what it promises:
//
// - Links are followed only as the kernel would follow them in a sticky folder that everyone may write: a symbolic link
//   there is followed only when the caller or the folder's owner owns it, whatever the system's own setting, since
//   this code, not the kernel, follows the last link of a name. Otherwise the output fails with "Permission denied".
// - By the same rule, a file or a pipe that is already in such a folder is written only when the caller or the folder's
//   owner owns it, whatever the system's setting. One that another user left there fails the output with "Permission
//   denied" and stays as it was: it is not opened, and a file that takes the name between the look and the open is
//   looked at again before anything is written. A sticky folder that only its group may write is left to that group,
//   as the kernel's rule leaves it at its first level.
// - Once the file to replace is found, every step works from one open descriptor of its folder, so no step looks the
//   name up again, and nobody can swap what it leads to between a check and its use.
// - The new file is never wider than the old one: it is made with no more than the owner's permissions of the old
//   file, then given the old file's owner and group, its extended attributes (POSIX ACLs among them) and last its mode.
// - Where renaming a new file over the old one would lose something (other hard links, an owner, group, attribute or
//   ACL that a new file cannot be given, a rename that is refused, a folder where nothing can be made), the complete
//   output is copied over the old file instead, after its space is reserved: a full disk fails with the old file
//   whole. Only a failure in the middle of that copy damages the old file, and then the complete output is kept and
//   named.
// - A failure while finishing the new file (a write, a flush, a sync) fails it for good; nothing puts it in place
// later.
// - A name that stands for an open descriptor (/dev/stdout, /dev/fd/N) is written through that descriptor as it is;
//   devices and pipes are opened without being cut.
#pragma once

#include "runtime/os/files.h"

#include <cstdint>
#include <cstdio>

#ifndef _WIN32
#include <climits>
#endif

namespace kx::os {

/// How an output reaches its file.
enum class Route : uint8_t {
    renamed,     // A new file, finished and on the disk, takes the old one's name.
    copied_over, // The complete output, in a file of its own, is copied over the old file, which keeps its identity.
    updated,     // An existing file opened to be changed where it is.
    direct,      // A device or a pipe, written as it is.
    descriptor,  // A descriptor that the process has open already, written at its position.
};

#ifdef _WIN32
/// The longest path that the system's wide calls take.
inline constexpr size_t longest_path = 32768;
#endif

/// One file being replaced or updated. It holds what it has opened until `end_replacing`.
struct Replacement {
    FILE *file = nullptr; // What the output goes into.
    Route route = Route::renamed;
    bool has_old = false; // A file had the name.
    bool folder_can_sync = false;
#ifdef _WIN32
    void *old = nullptr;               // The old file's handle, open for writing, where it is copied over.
    wchar_t target[longest_path] = {}; // The file that the name leads to.
    wchar_t made[longest_path] = {};   // The file that the output is written into, or empty.
#else
    int folder = -1;                 // The folder of the file to replace.
    int made_folder = -1;            // The folder of `made`: `folder`, or the system's folder of temporary files.
    int old = -1;                    // The old file, open for writing, where it is copied over.
    char leaf[NAME_MAX + 1] = {};    // The name of the file to replace in `folder`.
    char made[NAME_MAX + 1] = {};    // The name of the file written in `made_folder`, or empty.
    char folder_path[PATH_MAX] = {}; // The path of `folder`, for messages.
    char made_path[PATH_MAX] = {};   // The path of `made_folder`, for messages.
#endif
};

/// Opens `name` to be replaced when `update` is false, and to be changed where it is otherwise, and sets
/// `replacement.file` to what is to be written. Answers false and sets errno on failure; `end_replacing` then lets go
/// of what was opened.
bool begin_replacing(Replacement &replacement, const char *name, bool update);

/// Flushes the output and puts it on the disk. Answers false and sets errno on failure, after which the output is lost
/// and the old file stays as it was.
bool finish_output(Replacement &replacement);

/// The system's part of finish_output: flushes and syncs, without letting go of anything. Answers false and sets errno
/// on failure.
bool sync_output(Replacement &replacement);

/// What putting a finished output in place came to.
enum class Placed : uint8_t {
    done,
    done_folder_not_synced, // The new file has the name, but its folder may not be on the disk yet: errno says why.
    must_copy_over,         // The rename was refused, or would lose something: copy_over does it.
    refused,                // Nothing changed, and trying again later may work: errno says why.
};

/// Renames a finished new file over the old one, where that is the route.
Placed rename_into_place(Replacement &replacement);

/// The system's part of rename_into_place, on the route of a rename.
Placed rename_made(Replacement &replacement);

/// What copying an output over the old file came to.
enum class Copied : uint8_t {
    done,
    failed,  // The old file is as it was: errno says why.
    damaged, // The old file is damaged; the complete output stays in `kept_copy`: errno says why.
};

/// Copies the finished output over the old file, or into a new file of the name where none is there.
Copied copy_over(Replacement &replacement);

/// Writes the path of the file that holds the output into `path`, of `size` bytes.
void kept_copy(const Replacement &replacement, char *path, size_t size);

/// Closes what is open and removes the file written, unless it had to be kept after a damaging copy.
void end_replacing(Replacement &replacement, bool keep_made);

inline bool finish_output(Replacement &replacement)
{
    if (sync_output(replacement))
        return true;
    // The output is lost for good. Linux reports a lost write-back once, so syncing again could succeed on a file that
    // lacks what was lost.
    const int error = errno;
    end_replacing(replacement, false);
    errno = error;
    return false;
}

inline Placed rename_into_place(Replacement &replacement)
{
    if (replacement.route == Route::copied_over)
        return Placed::must_copy_over;
    if (replacement.route != Route::renamed)
        return Placed::done;
    return rename_made(replacement);
}

} // namespace kx::os
