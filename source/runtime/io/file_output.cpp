#include "kelvo/error.h"
#include "runtime/buffer.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"
#include "runtime/refs.h"
#include "support/ascii.h"
#include "support/scope.h"

#include <cstring>

namespace {

constexpr size_t file_buffer_size = 8192;

/// A file being written. A file that replaces another is written under a name of its own beside it, and takes the
/// other's place only once all of it is written and on the disk, so that a save that fails, or a power cut, leaves the
/// old file as it was. Where no such file can be made, the output is gathered in a temporary file of the system's, and
/// where it cannot be put in place, it stays in its own; either is copied over the old file at the end. That keeps the
/// old file until the output is complete, but not through the copy.
struct FileOutput {
    FILE *file = nullptr;
    char *name = nullptr;        // As the caller gave it, for messages.
    char *destination = nullptr; // What a symbolic link leads to, or the name.
    char *sibling = nullptr;     // Null when writing straight into the destination, or into a file without a name.
    bool copies_over = false;    // At the end, `file` or the sibling is copied into the destination.
    int64_t written = 0;         // Where the file cannot tell its position.
};

FileOutput &as_output(void *state)
{
    return *static_cast<FileOutput *>(state);
}

/// The file. A close that closed it but could not put it in place leaves the output open without one.
FILE *file_of(kx_context *ctx, void *state)
{
    FILE *file = as_output(state).file;
    if (!file)
        kx_throw(ctx, KX_ERROR_GENERIC, "file of output is closed already");
    return file;
}

[[noreturn]] void throw_write_error(kx_context *ctx, const char *name)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot write file '%s': %s", name, kx::os::last_error());
}

void write_to_file_output(kx_context *ctx, void *state, const void *data, size_t n)
{
    FileOutput &output = as_output(state);
    if (fwrite(data, 1, n, file_of(ctx, state)) < n)
        throw_write_error(ctx, output.name);
    output.written += static_cast<int64_t>(n);
}

void seek_in_file(kx_context *ctx, void *state, int64_t offset, int whence)
{
    if (!kx::os::seek(file_of(ctx, state), offset, whence))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek in file '%s': %s", as_output(state).name, kx::os::last_error());
}

int64_t tell_in_file(kx_context *ctx, void *state)
{
    const int64_t position = kx::os::tell(file_of(ctx, state));
    if (position == -1)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot tell the position in file '%s': %s", as_output(state).name,
                 kx::os::last_error());
    return position;
}

/// A pipe has no position: what has gone into it stands for one.
int64_t count_written(kx_context *, void *state)
{
    return as_output(state).written;
}

kx_stream *read_file_back(kx_context *ctx, void *state)
{
    FILE *file = file_of(ctx, state);
    fflush(file);
    return kx_open_borrowed_file(ctx, file);
}

/// Writes all of `from`, from its start, over the start of the destination and cuts that to the same length.
void copy_over(kx_context *ctx, FileOutput &output, FILE *from)
{
    FILE *to = kx_fopen_utf8(output.destination, "rb+");
    if (!to && errno == ENOENT)
        to = kx_fopen_utf8(output.destination, "wb");
    if (!to)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file '%s': %s", output.name, kx::os::last_error());
    const kx::Defer close_to{[&] { fclose(to); }};
    int64_t length = 0;
    char piece[file_buffer_size];
    if (!kx::os::seek(from, 0, SEEK_SET))
        throw_write_error(ctx, output.name);
    for (size_t got; (got = fread(piece, 1, sizeof piece, from)) > 0; length += static_cast<int64_t>(got)) {
        if (fwrite(piece, 1, got, to) < got)
            throw_write_error(ctx, output.name);
    }
    if (ferror(from) || !kx::os::truncate(to, length) || !kx::os::sync(to))
        throw_write_error(ctx, output.name);
}

void copy_sibling_over(kx_context *ctx, FileOutput &output)
{
    FILE *from = kx_fopen_utf8(output.sibling, "rb");
    if (!from)
        throw_write_error(ctx, output.name);
    const kx::Defer close_from{[&] { fclose(from); }};
    copy_over(ctx, output, from);
}

/// Whether a rename that failed so can be done by copying instead: the destination is a mount of its own, or on
/// another file system.
bool calls_for_copy(int error)
{
    return error == EBUSY || error == EXDEV;
}

/// Puts on the disk and closes the file that was written: a system's temporary file is copied over the destination
/// first.
void finish_file(kx_context *ctx, FileOutput &output)
{
    FILE *file = output.file;
    const bool is_replacing = output.sibling || output.copies_over;
    if (output.copies_over && !output.sibling)
        copy_over(ctx, output, file);
    else if (is_replacing && !kx::os::sync(file))
        throw_write_error(ctx, output.name);
    output.file = nullptr;
    if (fclose(file) != 0)
        throw_write_error(ctx, output.name);
}

/// Renames the finished sibling over the destination or, where it cannot be, copies it there.
void put_sibling_in_place(kx_context *ctx, FileOutput &output)
{
    if (!output.copies_over && kx::os::replace(output.sibling, output.destination)) {
        kx_free(ctx, std::exchange(output.sibling, nullptr));
        if (!kx::os::sync_folder_of(output.destination))
            throw_write_error(ctx, output.name);
        return;
    }
    if (!output.copies_over && !calls_for_copy(errno))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot replace file '%s': %s", output.name, kx::os::last_error());
    output.copies_over = true;
    copy_sibling_over(ctx, output);
    kx_remove_utf8(output.sibling);
    kx_free(ctx, std::exchange(output.sibling, nullptr));
}

void close_file(kx_context *ctx, void *state)
{
    FileOutput &output = as_output(state);
    // Closing again after the file was written but not put in place tries only that again.
    if (output.file)
        finish_file(ctx, output);
    if (output.sibling)
        put_sibling_in_place(ctx, output);
}

/// Without a successful close, the new file goes and the old one stays.
void drop_file(kx_context *ctx, void *state)
{
    FileOutput &output = as_output(state);
    if (output.file)
        fclose(output.file);
    if (output.sibling)
        kx_remove_utf8(output.sibling);
    kx_free(ctx, output.sibling);
    kx_free(ctx, output.destination);
    kx_free(ctx, output.name);
    kx::destroy(ctx, &output);
}

void discard(kx_context *, void *, const void *, size_t) {}

/// Whether a temporary file cannot be made beside the destination, though the destination itself may be written.
bool cannot_make_sibling(int error)
{
    return error == ENAMETOOLONG || error == EACCES || error == EPERM || error == EROFS;
}

/// Where no file can be made beside the destination, for the reason in errno: a temporary file of the system's, which
/// closing copies over the destination. That needs a file that may be written there, or a name that only the temporary
/// file's is too long for.
FILE *open_to_copy_over(FileOutput &output, const char *target)
{
    const int refusal = errno;
    if (FILE *existing = kx_fopen_utf8(target, "rb+"))
        fclose(existing);
    else if (errno != ENOENT || refusal != ENAMETOOLONG) {
        errno = refusal;
        return nullptr;
    }
    output.copies_over = true;
    return kx::os::create_temporary();
}

FILE *open_file(kx_context *ctx, FileOutput &output, const char *name, bool append)
{
    if (append)
        return kx_fopen_utf8(name, "rb+");
    if (kx::os::is_special_file(name))
        return kx::os::open_special(name);

    const kx::os::MallocString<char> target = kx::os::resolve_links(name);
    if (!target)
        return nullptr;
    // Renaming a file over one that the caller may not write would get round its permissions.
    if (!kx::os::may_write(target.get()))
        return nullptr;
    output.destination = kx::copy_string(ctx, target.get());
    output.sibling = kx::allocate<char>(ctx, kx::size_sum(ctx, std::strlen(target.get()), kx::os::sibling_prefix.size(),
                                                          kx::os::sibling_suffix.size(), 1));
    if (FILE *file = kx::os::create_beside(target.get(), output.sibling))
        return file;
    kx_free(ctx, std::exchange(output.sibling, nullptr));
    return cannot_make_sibling(errno) ? open_to_copy_over(output, target.get()) : nullptr;
}

} // namespace

void kx::write_to_file(kx_context *ctx, void *file, const void *data, size_t n)
{
    if (fwrite(data, 1, n, static_cast<FILE *>(file)) < n)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot fwrite: %s", os::last_error());
}

bool kx::cut_back(kx_output *out, int64_t length)
{
    out->wp = out->bp;
    if (out->write != write_to_file_output)
        return cut_back_buffer(out, length);
    FILE *file = as_output(out->state).file;
    return file && os::truncate(file, length) && os::seek(file, length, SEEK_SET);
}

kx_output *kx_new_output_with_path(kx_context *ctx, const char *name, int append)
{
    if (std::string_view{name} == "/dev/null" || kx::equal_ignoring_case(name, "nul:"))
        return kx_new_output(ctx, 0, nullptr, discard, nullptr, nullptr);

    auto *state = kx::make<FileOutput>(ctx);
    kx_output *out = kx_new_output(ctx, file_buffer_size, state, write_to_file_output, nullptr, drop_file);
    kx::Ref owner{ctx, out};
    FileOutput &output = as_output(state);
    output.name = kx::copy_string(ctx, name);
    output.file = open_file(ctx, output, name, append);
    if (!output.file)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file '%s': %s", name, kx::os::last_error());
    // The output has a buffer of its own.
    setvbuf(output.file, nullptr, _IONBF, 0);

    out->close = close_file;
    if (kx::os::can_seek(output.file)) {
        out->seek = seek_in_file;
        out->tell = tell_in_file;
        out->as_stream = read_file_back;
    } else {
        out->tell = count_written;
    }
    return owner.release();
}

void kx_save_buffer(kx_context *ctx, kx_buffer *buffer, const char *name)
{
    const kx::Ref out{ctx, kx_new_output_with_path(ctx, name, 0)};
    kx::Defer abandon_on_error{[&] { kx::abandon(out.get()); }};
    kx::write(ctx, out.get(), kx::bytes_of(buffer));
    kx_close_output(ctx, out.get());
    abandon_on_error.dismiss();
}
