#include "kelvo/error.h"
#include "runtime/buffer.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"
#include "runtime/os/replace.h"
#include "runtime/refs.h"
#include "support/ascii.h"
#include "support/scope.h"

#include <cstring>

namespace {

constexpr size_t file_buffer_size = 8192;
/// Room for the path of the complete output that a damaging copy leaves, which the message names.
constexpr size_t kept_path_size = 4096;

/// A file being written. What happens to the file it replaces is runtime/os/replace.h's to say.
struct FileOutput {
    kx::os::Replacement replacement;
    char *name = nullptr;  // As the caller gave it, for messages.
    bool finished = false; // All of it is on the disk; only putting it in place is left.
    bool lost = false;     // Finishing failed: nothing may put it in place.
    int64_t written = 0;   // Where the file cannot tell its position.
};

FileOutput &as_output(void *state)
{
    return *static_cast<FileOutput *>(state);
}

/// The file. Once finished, only putting it in place is left.
FILE *file_of(kx_context *ctx, void *state)
{
    const FileOutput &output = as_output(state);
    if (!output.replacement.file || output.finished)
        kx_throw(ctx, KX_ERROR_GENERIC, "file of output is closed already");
    return output.replacement.file;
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

/// A pipe has no position, nor has a descriptor that was open already, whose position is not where the output starts:
/// what has gone into it stands for one.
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

/// Copies the finished output over the file it replaces.
void copy_into_place(kx_context *ctx, FileOutput &output)
{
    kx::os::Replacement &replacement = output.replacement;
    switch (kx::os::copy_over(replacement)) {
    case kx::os::Copied::done:
        kx::os::end_replacing(replacement, false);
        return;
    case kx::os::Copied::failed:
        kx::os::end_replacing(replacement, false);
        output.lost = true;
        throw_write_error(ctx, output.name);
    case kx::os::Copied::damaged: {
        const int error = errno;
        char kept[kept_path_size];
        kx::os::kept_copy(replacement, kept, sizeof kept);
        kx::os::end_replacing(replacement, true);
        output.lost = true;
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot write file '%s': %s; it is damaged, and the complete output is in '%s'",
                 output.name, std::strerror(error), kept);
    }
    }
}

void close_file(kx_context *ctx, void *state)
{
    FileOutput &output = as_output(state);
    kx::os::Replacement &replacement = output.replacement;
    if (output.lost)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot close an output that failed to write");
    if (!output.finished) {
        if (!kx::os::finish_output(replacement)) {
            output.lost = true;
            throw_write_error(ctx, output.name);
        }
        output.finished = true;
    }
    // Closing again after the file was finished but not put in place tries only that again.
    switch (kx::os::rename_into_place(replacement)) {
    case kx::os::Placed::done:
        kx::os::end_replacing(replacement, false);
        return;
    case kx::os::Placed::done_folder_not_synced:
        kx_warn(ctx, "file '%s' is in place, but its folder may not be on the disk yet: %s", output.name,
                kx::os::last_error());
        kx::os::end_replacing(replacement, false);
        return;
    case kx::os::Placed::refused:
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot replace file '%s': %s", output.name, kx::os::last_error());
    case kx::os::Placed::must_copy_over:
        copy_into_place(ctx, output);
        return;
    }
}

/// Without a successful close, the new file goes and the old one stays.
void drop_file(kx_context *ctx, void *state)
{
    FileOutput &output = as_output(state);
    kx::os::end_replacing(output.replacement, false);
    kx_free(ctx, output.name);
    kx::destroy(ctx, &output);
}

void discard(kx_context *, void *, const void *, size_t) {}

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
    const FileOutput &output = as_output(out->state);
    FILE *file = output.finished ? nullptr : output.replacement.file;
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
    if (!kx::os::begin_replacing(output.replacement, name, append != 0))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file '%s': %s", name, kx::os::last_error());
    // The output has a buffer of its own.
    FILE *file = output.replacement.file;
    setvbuf(file, nullptr, _IONBF, 0);

    out->close = close_file;
    if (output.replacement.route != kx::os::Route::descriptor && kx::os::can_seek(file)) {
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
