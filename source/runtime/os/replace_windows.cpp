/*
 * Puts output in the place of a file on Windows, keeping the old file whole until the new bytes
 * have been written elsewhere. begin_replacing looks at the name and picks a route: a device is
 * written directly, an update changes the old file in place, and a new or replaced file is first
 * written to a made file with a random name. sync_output must run while the stream is open,
 * because rename_made closes it before moving the made file to the target. copy_over is the other
 * way to finish, writing the made file's bytes into the target. The steps share one Replacement,
 * in which a nonempty `made` names a file that end_replacing still has to delete, and they report
 * failures through errno.
 */
#include "runtime/os/replace.h"

#include "runtime/os/entropy.h"

#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <wchar.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kx::os {

namespace {

using WideString = MallocString<wchar_t>;

// Sharing all three kinds of access lets an open succeed while other programs have the file open
// for reading, writing or deleting.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The answer is always false, so that a caller can set errno and fail in one return statement.
bool fail_with(DWORD error)
{
    errno = errno_of(error);
    return false;
}

// Must come straight after the call that failed, since another system call may change the last
// error.
bool fail_with_last_error()
{
    return fail_with(GetLastError());
}

bool copy_wide(wchar_t *to, size_t size, std::wstring_view text)
{
    // An equal size is refused too, since the terminator needs a place: a buffer of 4 takes at
    // most 3 characters.
    if (text.size() >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    *std::copy(text.begin(), text.end(), to) = L'\0';
    return true;
}

/// Fills the six X at the end of a name with random letters and digits.
bool randomise(wchar_t *name)
{
    const size_t length = wcslen(name);
    unsigned char bytes[6];
    if (length < std::size(bytes) || !fill_random(bytes, sizeof bytes))
        return false;
    // Each byte picks one of 36 characters: 200 % 36 is 20, which gives 'k'.
    for (size_t i = 0; i < std::size(bytes); ++i)
        name[length - std::size(bytes) + i] = L"0123456789abcdefghijklmnopqrstuvwxyz"[bytes[i] % 36];
    return true;
}

/// Makes a file of a random name after `pattern`, which ends in six X, and answers its handle; INVALID_HANDLE_VALUE,
/// with errno set, on failure.
HANDLE create_random(const wchar_t *pattern, wchar_t *name, size_t size)
{
    constexpr int tries = 100;
    for (int i = 0; i < tries; ++i) {
        if (!copy_wide(name, size, pattern) || !randomise(name))
            return INVALID_HANDLE_VALUE;
        // CREATE_NEW looks for the name and takes it in one step, so a file that is already there
        // is never opened. While the handle is open, others may read or delete the file but not
        // write it.
        HANDLE made = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE)
            return made;
        // Only a name already taken is worth another try; another error ends the loop at once.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            fail_with_last_error();
            return INVALID_HANDLE_VALUE;
        }
    }
    // create_made does not count EEXIST as a refusal by the folder, so running out of tries fails
    // there without turning to the temporary folder.
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

/// The folder part of a path, with its separator.
size_t folder_length(std::wstring_view path)
{
    // With no separator, npos + 1 wraps round to 0, so the whole path is the leaf. For
    // C:\a\out.txt the last separator is at 4 and the answer is 5.
    return path.find_last_of(L"/\\") + 1;
}

/// Makes the file to write into: beside the target where it can be, in the folder of temporary files otherwise.
bool create_made(Replacement &replacement, bool has_other_links)
{
    const std::wstring_view target{replacement.target};
    const size_t folder = folder_length(target);
    wchar_t pattern[longest_path];
    // C:\a\out.txt gives C:\a\.out.txt.kelvo-XXXXXX. Staying in the target's folder keeps the made
    // file on the same volume, where a rename is enough.
    if (swprintf(pattern, std::size(pattern), L"%.*ls.%ls.kelvo-XXXXXX", static_cast<int>(folder), target.data(),
                 target.data() + folder) < 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    HANDLE made = create_random(pattern, replacement.made, std::size(replacement.made));
    // A rename would give the new bytes to this name alone and leave the other hard links with the
    // old file, so a file with several links is written over instead.
    replacement.route = has_other_links ? Route::copied_over : Route::renamed;
    if (made == INVALID_HANDLE_VALUE) {
        const int refusal = errno;
        const bool is_refusal = refusal == ENAMETOOLONG || refusal == EACCES || refusal == EROFS;
        // An old file can still be written over where its folder refuses new files. A new file
        // would meet the same refusal at the end, unless only the longer made name was the
        // trouble.
        if (!is_refusal || (!replacement.has_old && refusal != ENAMETOOLONG))
            return false;
        wchar_t folder_of_temporaries[MAX_PATH + 1];
        const DWORD length = GetTempPathW(std::size(folder_of_temporaries), folder_of_temporaries);
        if (length == 0 || length > MAX_PATH)
            return fail_with_last_error();
        // No separator is added, since GetTempPathW ends its answer with one.
        if (swprintf(pattern, std::size(pattern), L"%lskelvo-XXXXXX", folder_of_temporaries) < 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        made = create_random(pattern, replacement.made, std::size(replacement.made));
        if (made == INVALID_HANDLE_VALUE)
            return false;
        // The temporary folder may be on another volume, so the made file is to be copied rather
        // than moved.
        replacement.route = Route::copied_over;
    }
    // Open for reading as well, since copy_over reads the output back through the same handle.
    replacement.file = file_of_handle(made, _O_RDWR | _O_BINARY, "wb+");
    return replacement.file != nullptr;
}

/// Reads all of `from` over the start of `to` and cuts that to the same length.
bool write_over(HANDLE from, HANDLE to, int64_t length)
{
    // Neither position can be relied on: writing the output moved that of `from`, and reserve may
    // have moved that of `to`.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN) || !SetFilePointerEx(to, start, nullptr, FILE_BEGIN))
        return fail_with_last_error();
    char piece[8192];
    for (int64_t at = 0; at < length;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from, piece, sizeof piece, &got, nullptr))
            return fail_with_last_error();
        // The file ended before the length measured earlier, so going on would loop for ever.
        if (got == 0) {
            errno = EIO;
            return false;
        }
        if (!WriteFile(to, piece, got, &put, nullptr) || put != got)
            return fail_with_last_error();
        at += got;
    }
    // The end is set at the current position, just after the last byte written: 3000 bytes over an
    // old file of 10000 drop the remaining 7000.
    return SetEndOfFile(to) && FlushFileBuffers(to) ? true : fail_with_last_error();
}

/// Reserves the space for a file to grow to `length`. Where the file system cannot reserve it apart, the file grows to
/// that length at once, and back to `old_length` when it cannot. Answers false and sets errno on failure.
bool reserve(HANDLE file, LARGE_INTEGER length, LARGE_INTEGER old_length)
{
    // Call this only to grow a file: an allocation smaller than the file would cut it. A larger
    // one leaves the file's length as it is.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize = length;
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    // Only errors that say the request itself is not supported lead to the second way; a full disk
    // is reported here, with the file unchanged.
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_CALL_NOT_IMPLEMENTED)
        return fail_with(error);
    if (SetFilePointerEx(file, length, nullptr, FILE_BEGIN) && SetEndOfFile(file))
        return true;
    // The error is taken before the file is cut back, since those calls may replace it.
    fail_with_last_error();
    const int refusal = errno;
    if (SetFilePointerEx(file, old_length, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
    errno = refusal;
    return false;
}

} // namespace

MallocString<char> temporary_name()
{
    // The longest folder, 260 characters, with the 11 of the name and a terminator needs 272
    // places, which fit in 276.
    wchar_t folder[MAX_PATH + 1], pattern[MAX_PATH + 16], name[MAX_PATH + 16];
    const DWORD length = GetTempPathW(std::size(folder), folder);
    if (length == 0 || length > MAX_PATH || swprintf(pattern, std::size(pattern), L"%lskelvoXXXXXX", folder) < 0)
        return nullptr;
    HANDLE made = create_random(pattern, name, std::size(name));
    if (made == INVALID_HANDLE_VALUE)
        return nullptr;
    // Making the file showed that the name was free. Only the name is answered, so the file is
    // closed and deleted, and the caller makes its own.
    CloseHandle(made);
    DeleteFileW(name);
    return MallocString<char>{kx_utf8_from_wchar(name)};
}

bool begin_replacing(Replacement &replacement, const char *name, bool update)
{
    const WideString wide{kx_wchar_from_utf8(name)};
    if (!wide) {
        errno = ENOMEM;
        return false;
    }
    // The system follows links here; a file that a link leads to is replaced where it is.
    HANDLE existing = CreateFileW(wide.get(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a missing file may be made new. A missing folder is a different error and fails, as
        // does an update, which needs a file to change.
        if (error != ERROR_FILE_NOT_FOUND || update)
            return fail_with(error);
        // A full path keeps the target the same even if the current folder changes before the
        // rename. A length at or above the buffer's size means that the path did not fit.
        const DWORD length = GetFullPathNameW(wide.get(), std::size(replacement.target), replacement.target, nullptr);
        if (length == 0 || length >= std::size(replacement.target))
            return fail_with_last_error();
        return create_made(replacement, false);
    }
    const DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(existing, &info)) {
        // A device: written as it is.
        CloseHandle(existing);
        replacement.route = Route::direct;
        replacement.file = _wfopen(wide.get(), update ? L"rb+" : L"wb+");
        return replacement.file != nullptr;
    }
    // FILE_FLAG_BACKUP_SEMANTICS lets the open above succeed on a folder, so that it can be told
    // apart here and reported as EISDIR.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(existing);
        errno = EISDIR;
        return false;
    }
    replacement.has_old = true;
    // This is the path of the file itself after links are followed; moving the made file to `name`
    // would replace a link instead of what it leads to.
    const DWORD length = GetFinalPathNameByHandleW(existing, replacement.target, std::size(replacement.target),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(existing);
    if (length == 0 || length >= std::size(replacement.target))
        return fail_with_last_error();
    if (update) {
        replacement.route = Route::updated;
        replacement.file = _wfopen(replacement.target, L"rb+");
        return replacement.file != nullptr;
    }
    return create_made(replacement, info.nNumberOfLinks > 1);
}

bool sync_output(Replacement &replacement)
{
    // The order matters: fflush hands the stream's buffer to the system, and _commit then has the
    // system write it to disk. A device has no file contents to commit.
    return fflush(replacement.file) == 0 &&
           (replacement.route == Route::direct || _commit(_fileno(replacement.file)) == 0);
}

Placed rename_made(Replacement &replacement)
{
    // The system moves a file only once it is closed.
    if (replacement.file) {
        // From here on copy_over finds no stream and opens the made file again by its name.
        fclose(replacement.file);
        replacement.file = nullptr;
    }
    if (!replacement.has_old) {
        // A file that took the name in the meantime is replaced, and the call returns only once
        // the move has reached the disk.
        if (!MoveFileExW(replacement.made, replacement.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fail_with_last_error();
            const DWORD attributes = GetFileAttributesW(replacement.target);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                errno = EISDIR;
            return Placed::refused;
        }
        // The made file now has the target's name; clearing `made` keeps end_replacing from trying
        // to delete it.
        replacement.made[0] = L'\0';
        return Placed::done;
    }
    // The old file goes to a backup name first, so that a failure can give its name back: it keeps its ACLs, owner and
    // attributes for the new file, and readers that let others delete it keep reading the old bytes.
    const std::wstring_view target{replacement.target};
    const size_t folder = folder_length(target);
    wchar_t pattern[longest_path], backup[longest_path];
    if (swprintf(pattern, std::size(pattern), L"%.*ls.%ls.kelvo-old-XXXXXX", static_cast<int>(folder), target.data(),
                 target.data() + folder) < 0 ||
        !copy_wide(backup, std::size(backup), pattern) || !randomise(backup)) {
        errno = ENAMETOOLONG;
        return Placed::refused;
    }
    // With this flag, attributes or ACLs that cannot be carried over do not make the replacement
    // fail.
    if (ReplaceFileW(replacement.target, replacement.made, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        DeleteFileW(backup);
        replacement.made[0] = L'\0';
        return Placed::done;
    }
    // Kept because the calls in the first case change the last error; errno goes on telling why
    // the replacement failed.
    const DWORD error = GetLastError();
    fail_with(error);
    switch (error) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        // The old file is under the backup name: it gets its own back, or a copy of it does.
        if (!MoveFileExW(backup, replacement.target, MOVEFILE_WRITE_THROUGH) &&
            CopyFileW(backup, replacement.target, TRUE))
            DeleteFileW(backup);
        return Placed::must_copy_over;
    // After these errors both files still have their own names, so the old one can be written over
    // where it is.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_SAME_DEVICE:
        replacement.route = Route::copied_over;
        return Placed::must_copy_over;
    default:
        return Placed::refused;
    }
}

// Answers failed as long as no output has been written over the old bytes, and damaged once
// write_over has started and not finished. The made file may then be the only whole copy, which
// kept_copy names and `keep_made` preserves.
Copied copy_over(Replacement &replacement)
{
    // Set here as well, since rename_made can ask for a copy without changing the route.
    replacement.route = Route::copied_over;
    HANDLE from = INVALID_HANDLE_VALUE;
    if (replacement.file) {
        // write_over reads through the handle and would miss bytes still in the stream's buffer.
        fflush(replacement.file);
        from = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(replacement.file)));
    } else {
        from = CreateFileW(replacement.made, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (from == INVALID_HANDLE_VALUE) {
            fail_with_last_error();
            return Copied::failed;
        }
        replacement.file = file_of_handle(from, _O_RDONLY | _O_BINARY, "rb");
        if (!replacement.file)
            return Copied::failed;
    }
    LARGE_INTEGER length{}, old_length{};
    if (!GetFileSizeEx(from, &length)) {
        fail_with_last_error();
        return Copied::failed;
    }
    // Where there was no old file, CREATE_NEW fails if another has taken the name since, rather
    // than writing over it.
    HANDLE to = CreateFileW(replacement.target, GENERIC_WRITE, share_all, nullptr,
                            replacement.has_old ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        fail_with_last_error();
        return Copied::failed;
    }
    // Stored at once, so that end_replacing closes the handle whichever return below is taken.
    replacement.old = to;
    if (!GetFileSizeEx(to, &old_length)) {
        fail_with_last_error();
        return Copied::failed;
    }
    // The space comes first, so that a full disk leaves the old file whole.
    if (length.QuadPart > old_length.QuadPart && !reserve(to, length, old_length))
        return Copied::failed;
    return write_over(from, to, length.QuadPart) ? Copied::done : Copied::damaged;
}

// Call this before end_replacing, which clears the name. A path longer than the buffer is cut
// short but still terminated.
void kept_copy(const Replacement &replacement, char *path, size_t size)
{
    const MallocString<char> name{kx_utf8_from_wchar(replacement.made)};
    std::snprintf(path, size, "%s", name ? name.get() : "");
}

// Each field is reset once it is released, so a second call does nothing more. errno is kept, so
// that the caller can still report the failure that led here.
void end_replacing(Replacement &replacement, bool keep_made)
{
    const int error = errno;
    if (replacement.file) {
        fclose(replacement.file);
        replacement.file = nullptr;
    }
    if (replacement.old) {
        CloseHandle(replacement.old);
        replacement.old = nullptr;
    }
    // The stream is closed first, since a deleted file keeps its name until its last handle is
    // closed.
    if (replacement.made[0] && !keep_made)
        DeleteFileW(replacement.made);
    replacement.made[0] = L'\0';
    errno = error;
}

} // namespace kx::os
