#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "runtime/os/replace.h"

#include "runtime/os/entropy.h"
#include "support/scope.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#define KX_HAS_XATTR 1
#endif

namespace kx::os {

namespace {

/// As many links as the kernel follows in one name.
constexpr int max_links = 40;

/// Attributes are copied through buffers of this size; a file with a longer list or value is copied over instead.
constexpr size_t attribute_buffer_size = 4096;

/// Closes a descriptor and keeps errno.
void close_quietly(int &descriptor)
{
    if (descriptor < 0)
        return;
    const int error = errno;
    close(descriptor);
    errno = error;
    descriptor = -1;
}

bool copy_text(char *to, size_t size, std::string_view text)
{
    if (text.size() >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    *std::copy(text.begin(), text.end(), to) = '\0';
    return true;
}

/// A folder open for the *at calls and for syncing, or only for the *at calls where it may not be read.
int open_folder(int at, const char *path, bool &can_sync)
{
    can_sync = true;
    int folder = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    if (folder < 0 && errno == EACCES) {
        can_sync = false;
        folder = openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    return folder;
}

/// Makes `folder` the folder of `path`, which is taken from `at` (a folder whose path is `at_path`), and `leaf` the
/// last part of `path`. Answers false and sets errno on failure.
bool enter_folder_of(Replacement &replacement, int at, const char *at_path, std::string_view path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string_view folder =
        slash == path.npos ? std::string_view{"."} : path.substr(0, std::max<size_t>(slash, 1));
    const std::string_view leaf = slash == path.npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = EISDIR;
        return false;
    }
    char folder_path[PATH_MAX];
    if (!copy_text(folder_path, sizeof folder_path, folder) ||
        !copy_text(replacement.leaf, sizeof replacement.leaf, leaf))
        return false;
    bool can_sync = false;
    const int opened = open_folder(at, folder_path, can_sync);
    if (opened < 0)
        return false;
    // For messages: the path as it would be written from where the process is.
    char shown[PATH_MAX];
    const bool is_relative = folder_path[0] != '/' && std::string_view{at_path} != ".";
    const int length = is_relative ? std::snprintf(shown, sizeof shown, "%s/%s", at_path, folder_path)
                                   : std::snprintf(shown, sizeof shown, "%s", folder_path);
    if (length < 0 || static_cast<size_t>(length) >= sizeof shown) {
        int unused = opened;
        close_quietly(unused);
        errno = ENAMETOOLONG;
        return false;
    }
    close_quietly(replacement.folder);
    replacement.folder = opened;
    replacement.folder_can_sync = can_sync;
    std::memcpy(replacement.folder_path, shown, static_cast<size_t>(length) + 1);
    return true;
}

/// The kernel's rule for sticky folders that everyone may write: what another user put there is trusted only where the
/// caller or the folder's owner owns it. A sticky folder that only its group may write is left to its group. Answers
/// false and sets errno to EACCES where `entry`, of `folder`, is not trusted.
bool is_trusted(int folder, const struct stat &entry)
{
    struct stat in;
    if (fstat(folder, &in) != 0)
        return false;
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((in.st_mode & shared) != shared || entry.st_uid == geteuid() || entry.st_uid == in.st_uid)
        return true;
    errno = EACCES;
    return false;
}

/// Whether the caller may follow the link `leaf` in `folder`. Sets errno to EACCES when it may not.
bool may_follow(int folder, const char *leaf)
{
    struct stat link;
    return fstatat(folder, leaf, &link, AT_SYMLINK_NOFOLLOW) == 0 && is_trusted(folder, link);
}

/// Whether an output may write `entry`, of `folder`: a file or a pipe that another user left in a shared folder, where
/// the caller would have made a file of its own, may be there to read what is written. Sets errno to EACCES when not.
bool may_write(int folder, const struct stat &entry)
{
    return (!S_ISREG(entry.st_mode) && !S_ISFIFO(entry.st_mode)) || is_trusted(folder, entry);
}

/// The descriptor that a name such as /dev/stdout or /proc/self/fd/3 stands for, or -1.
int descriptor_named(std::string_view name)
{
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view folder : {std::string_view{"/dev/fd/"}, std::string_view{"/proc/self/fd/"}}) {
        if (!name.starts_with(folder))
            continue;
        const std::string_view digits = name.substr(folder.size());
        int descriptor = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
        if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() && descriptor >= 0)
            return descriptor;
    }
    return -1;
}

bool open_descriptor(Replacement &replacement, int descriptor)
{
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    replacement.route = Route::descriptor;
    replacement.file = fdopen(copy, "wb");
    if (!replacement.file) {
        int unused = copy;
        close_quietly(unused);
        return false;
    }
    return true;
}

/// Opens the file `leaf` of the folder to be written, without following a link, blocking on a pipe or making the
/// file the controlling terminal. Answers -1 and sets errno on failure, ELOOP for a link.
int open_existing(const Replacement &replacement, bool update)
{
    // What may not be written is not opened either: a pipe would have a writer.
    struct stat info;
    const bool found = fstatat(replacement.folder, replacement.leaf, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && !may_write(replacement.folder, info))
        return -1;
    // A pipe opened for reading too would count as a reader: one that came and found no writer yet would go.
    if (!update && found && S_ISFIFO(info.st_mode))
        return openat(replacement.folder, replacement.leaf, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    constexpr int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int descriptor = openat(replacement.folder, replacement.leaf, O_RDWR | flags);
    if (descriptor < 0 && errno == EACCES)
        descriptor = openat(replacement.folder, replacement.leaf, O_WRONLY | flags);
    return descriptor;
}

/// Writes a device or a pipe as it is: a pipe only for writing, since reading it back would take what was written from
/// its reader. An update keeps it open for both, which does not wait for a reader; it refuses what cannot seek anyway.
bool open_direct(Replacement &replacement, int &descriptor, const struct stat &info, bool update)
{
    // A pipe that took the name only after it was looked at is open for reading too: better to fail than to read.
    if (S_ISFIFO(info.st_mode) && !update && (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_WRONLY) {
        errno = EBUSY;
        return false;
    }
    if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        return false;
    const bool can_read = (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDWR;
    replacement.route = Route::direct;
    replacement.file = fdopen(descriptor, can_read ? "wb+" : "wb");
    if (!replacement.file)
        return false;
    descriptor = -1;
    return true;
}

/// Fills the six X of a name's end with random letters and digits.
bool randomise(char *name)
{
    const size_t length = std::strlen(name);
    unsigned char bytes[6];
    if (length < sizeof bytes || !fill_random(bytes, sizeof bytes))
        return false;
    char *digits = name + length - sizeof bytes;
    for (size_t i = 0; i < sizeof bytes; ++i)
        digits[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[bytes[i] % 36];
    return true;
}

/// Makes a file of a random name after `pattern` (ending in six X) in `folder`, with `mode`. Answers -1 and sets errno
/// on failure; `name` then holds the name.
int create_random(int folder, const char *pattern, char *name, size_t size, mode_t mode)
{
    constexpr int tries = 100;
    for (int i = 0; i < tries; ++i) {
        if (!copy_text(name, size, pattern) || !randomise(name))
            return -1;
        const int made = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
    return -1;
}

#ifdef KX_HAS_XATTR
/// Gives the new file the old one's extended attributes, and takes from it an access ACL that the folder's default
/// gave it but the old file has not. Answers false where any of that cannot be done.
bool copy_attributes(int from, int to)
{
    char names[attribute_buffer_size], value[attribute_buffer_size];
    const ssize_t length = flistxattr(from, names, sizeof names);
    if (length < 0)
        return errno == ENOTSUP;
    bool has_acl = false;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char *name = names + at;
        has_acl = has_acl || std::string_view{name} == "system.posix_acl_access";
        const ssize_t size = fgetxattr(from, name, value, sizeof value);
        if (size < 0 || fsetxattr(to, name, value, static_cast<size_t>(size), 0) != 0)
            return false;
    }
    return has_acl || fremovexattr(to, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP;
}
#else
bool copy_attributes(int, int)
{
    return true;
}
#endif

/// Gives the new file the old one's owner, group and attributes, or answers false where it cannot take all of them. Its
/// mode comes last, once it is written.
bool take_on(int made, const struct stat &old, const struct stat &now, int old_descriptor)
{
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) && fchown(made, old.st_uid, old.st_gid) != 0)
        return false;
    return copy_attributes(old_descriptor, made);
}

/// Makes the file to write the output into: beside the old one where it can be, in the system's folder of temporary
/// files otherwise.
bool create_made(Replacement &replacement, const struct stat *old)
{
    char pattern[NAME_MAX + 1];
    const int length = std::snprintf(pattern, sizeof pattern, "%.*s%s%.*s", static_cast<int>(sibling_prefix.size()),
                                     sibling_prefix.data(), replacement.leaf, static_cast<int>(sibling_suffix.size()),
                                     sibling_suffix.data());
    // A new file may get the folder's default permissions at once; one that replaces another gets at most its owner's.
    const mode_t mode = old ? old->st_mode & 0600 : 0666;
    int made = -1;
    if (length > 0 && static_cast<size_t>(length) < sizeof pattern)
        made = create_random(replacement.folder, pattern, replacement.made, sizeof replacement.made, mode);
    else
        errno = ENAMETOOLONG;
    if (made >= 0) {
        replacement.made_folder = replacement.folder;
        std::memcpy(replacement.made_path, replacement.folder_path, sizeof replacement.made_path);
        struct stat now;
        if (!old)
            replacement.route = Route::renamed;
        else if (old->st_nlink > 1 || fstat(made, &now) != 0 || !take_on(made, *old, now, replacement.old))
            replacement.route = Route::copied_over;
        else
            replacement.route = Route::renamed;
    } else {
        // Where nothing can be made beside it, the old file is written over; a name that only the new file's is too
        // long for may be made at the end.
        const int refusal = errno;
        const bool is_refusal = refusal == ENAMETOOLONG || refusal == EACCES || refusal == EPERM || refusal == EROFS;
        if (!is_refusal || (!old && refusal != ENAMETOOLONG))
            return false;
        bool unused = false;
        replacement.made_folder = open_folder(AT_FDCWD, P_tmpdir, unused);
        if (replacement.made_folder < 0 || !copy_text(replacement.made_path, sizeof replacement.made_path, P_tmpdir))
            return false;
        made = create_random(replacement.made_folder, "kelvo-XXXXXX", replacement.made, sizeof replacement.made, 0600);
        if (made < 0)
            return false;
        replacement.route = Route::copied_over;
    }
    replacement.file = fdopen(made, "wb+");
    if (!replacement.file) {
        close_quietly(made);
        return false;
    }
    return true;
}

/// Where the name is a file to replace or update: opens it, or what its links lead to.
bool open_target(Replacement &replacement, bool update)
{
    for (int links = 0;; ++links) {
        int descriptor = open_existing(replacement, update);
        if (descriptor < 0 && errno == ELOOP) {
            // A link, or one too many.
            if (links == max_links || !may_follow(replacement.folder, replacement.leaf))
                return false;
            char target[PATH_MAX];
            const ssize_t length = readlinkat(replacement.folder, replacement.leaf, target, sizeof target);
            if (length < 0)
                return false;
            if (static_cast<size_t>(length) == sizeof target) {
                errno = ENAMETOOLONG;
                return false;
            }
            const std::string_view leads_to{target, static_cast<size_t>(length)};
            if (const int named = descriptor_named(leads_to); named >= 0)
                return open_descriptor(replacement, named);
            char at_path[PATH_MAX];
            std::memcpy(at_path, replacement.folder_path, sizeof at_path);
            const int at = replacement.folder;
            replacement.folder = -1;
            const bool entered = enter_folder_of(replacement, at, at_path, leads_to);
            int closing = at;
            close_quietly(closing);
            if (!entered)
                return false;
            continue;
        }
        if (descriptor < 0 && errno == ENOENT && !update)
            return create_made(replacement, nullptr);
        // What was opened is checked again, since another file may have taken the name after it was looked at.
        struct stat info;
        if (descriptor < 0 || fstat(descriptor, &info) != 0 || !may_write(replacement.folder, info)) {
            close_quietly(descriptor);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            const bool opened = open_direct(replacement, descriptor, info, update);
            close_quietly(descriptor);
            return opened;
        }
        replacement.has_old = true;
        if (update) {
            // An update reads what it changes.
            const int flags = fcntl(descriptor, F_GETFL);
            if ((flags & O_ACCMODE) != O_RDWR)
                errno = EACCES;
            if ((flags & O_ACCMODE) != O_RDWR || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                close_quietly(descriptor);
                return false;
            }
            replacement.route = Route::updated;
            replacement.file = fdopen(descriptor, "rb+");
            if (!replacement.file)
                close_quietly(descriptor);
            return replacement.file != nullptr;
        }
        replacement.old = descriptor;
        return create_made(replacement, &info);
    }
}

/// Writes all of the output over the start of the old file and cuts that to the same length. Answers false and sets
/// errno on failure.
bool write_over(int from, int to, int64_t start, int64_t end)
{
    char piece[8192];
    for (int64_t at = start; at < end;) {
        const ssize_t got = pread(from, piece, static_cast<size_t>(std::min<int64_t>(end - at, sizeof piece)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO;
        if (got <= 0)
            return false;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(to, piece + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        at += got;
    }
    return true;
}

} // namespace

MallocString<char> temporary_name()
{
    bool unused = false;
    int folder = open_folder(AT_FDCWD, P_tmpdir, unused);
    char leaf[NAME_MAX + 1];
    int made = folder < 0 ? -1
                          : create_random(folder,
                                          "kelvo"
                                          "XXXXXX",
                                          leaf, sizeof leaf, 0600);
    if (made < 0) {
        close_quietly(folder);
        return nullptr;
    }
    close_quietly(made);
    unlinkat(folder, leaf, 0);
    close_quietly(folder);
    const size_t length = std::strlen(P_tmpdir) + 1 + std::strlen(leaf) + 1;
    MallocString<char> name{static_cast<char *>(std::malloc(length))};
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    std::snprintf(name.get(), length, "%s/%s", P_tmpdir, leaf);
    return name;
}

bool begin_replacing(Replacement &replacement, const char *name, bool update)
{
    if (const int descriptor = descriptor_named(name); descriptor >= 0)
        return open_descriptor(replacement, descriptor);
    return enter_folder_of(replacement, AT_FDCWD, ".", name) && open_target(replacement, update);
}

bool sync_output(Replacement &replacement)
{
    // Only now that all of it is written does the new file get the old one's mode; where it cannot, the output is
    // copied over the old file.
    struct stat old;
    if (replacement.route == Route::renamed && replacement.has_old &&
        (fstat(replacement.old, &old) != 0 || fchmod(fileno(replacement.file), old.st_mode & 07777) != 0))
        replacement.route = Route::copied_over;
    return fflush(replacement.file) == 0 &&
           (replacement.route == Route::direct || replacement.route == Route::descriptor ||
            fsync(fileno(replacement.file)) == 0);
}

Placed rename_made(Replacement &replacement)
{
    if (renameat(replacement.made_folder, replacement.made, replacement.folder, replacement.leaf) != 0) {
        // A sticky folder refuses to rename over another's file, a mount over a file cannot be replaced, and another
        // file system cannot be renamed into; each can be written over where it is.
        if (errno != EPERM && errno != EBUSY && errno != EXDEV)
            return Placed::refused;
        replacement.route = Route::copied_over;
        return Placed::must_copy_over;
    }
    replacement.made[0] = '\0';
    if (replacement.folder_can_sync && fsync(replacement.folder) != 0 && errno != EINVAL)
        return Placed::done_folder_not_synced;
    return Placed::done;
}

Copied copy_over(Replacement &replacement)
{
    const int from = fileno(replacement.file);
    struct stat made, old;
    if (fstat(from, &made) != 0)
        return Copied::failed;
    if (replacement.old < 0) {
        // No file had the name: one is made now, and must still be new.
        replacement.old = openat(replacement.folder, replacement.leaf,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (replacement.old < 0)
            return Copied::failed;
    }
    const int to = replacement.old;
    if (fstat(to, &old) != 0)
        return Copied::failed;
    // The space comes first, so that a full disk leaves the old file whole.
    if (made.st_size > old.st_size) {
        const int error = posix_fallocate(to, old.st_size, made.st_size - old.st_size);
        if (error != 0) {
            (void)ftruncate(to, old.st_size);
            errno = error;
            return Copied::failed;
        }
    }
    if (!write_over(from, to, 0, made.st_size) || ftruncate(to, made.st_size) != 0 || fsync(to) != 0)
        return Copied::damaged;
    return Copied::done;
}

void kept_copy(const Replacement &replacement, char *path, size_t size)
{
    std::snprintf(path, size, "%s/%s", replacement.made_path, replacement.made);
}

void end_replacing(Replacement &replacement, bool keep_made)
{
    if (replacement.file) {
        const int error = errno;
        fclose(replacement.file);
        errno = error;
        replacement.file = nullptr;
    }
    if (replacement.made[0] && !keep_made) {
        const int error = errno;
        unlinkat(replacement.made_folder, replacement.made, 0);
        errno = error;
    }
    replacement.made[0] = '\0';
    if (replacement.made_folder != replacement.folder)
        close_quietly(replacement.made_folder);
    replacement.made_folder = -1;
    close_quietly(replacement.old);
    close_quietly(replacement.folder);
}

} // namespace kx::os
