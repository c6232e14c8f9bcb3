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
/// other's place only once all of it is written, so that a save that fails leaves the old file as it was.
struct FileOutput {
    FILE *file = nullptr;
    char *sibling = nullptr; // Null when writing straight into the destination.
    char *destination = nullptr;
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

void write_to_file_output(kx_context *ctx, void *state, const void *data, size_t n)
{
    kx::write_to_file(ctx, file_of(ctx, state), data, n);
}

void seek_in_file(kx_context *ctx, void *state, int64_t offset, int whence)
{
    if (!kx::os::seek(file_of(ctx, state), offset, whence))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot fseek: %s", kx::os::last_error());
}

int64_t tell_in_file(kx_context *ctx, void *state)
{
    const int64_t position = kx::os::tell(file_of(ctx, state));
    if (position == -1)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot ftell: %s", kx::os::last_error());
    return position;
}

kx_stream *read_file_back(kx_context *ctx, void *state)
{
    FILE *file = file_of(ctx, state);
    fflush(file);
    return kx_open_borrowed_file(ctx, file);
}

void close_file(kx_context *ctx, void *state)
{
    FileOutput &output = as_output(state);
    // Closing again after the file was written but not put in place tries only that again.
    if (output.file && fclose(std::exchange(output.file, nullptr)) != 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot fclose: %s", kx::os::last_error());
    if (!output.sibling)
        return;
    if (!kx::os::replace(output.sibling, output.destination))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot replace file '%s': %s", output.destination, kx::os::last_error());
    kx_free(ctx, std::exchange(output.sibling, nullptr));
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
    kx::destroy(ctx, &output);
}

void discard(kx_context *, void *, const void *, size_t) {}

FILE *open_file(kx_context *ctx, FileOutput &output, const char *name, bool append)
{
    if (append)
        return kx_fopen_utf8(name, "rb+");
    if (kx::os::is_special_file(name))
        return kx_fopen_utf8(name, "wb+");
    output.destination = kx::copy_string(ctx, name);
    output.sibling = kx::allocate<char>(ctx, kx::size_sum(ctx, std::strlen(name), kx::os::sibling_suffix.size(), 1));
    FILE *file = kx::os::create_beside(name, output.sibling);
    if (!file)
        kx_free(ctx, std::exchange(output.sibling, nullptr));
    return file;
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
    output.file = open_file(ctx, output, name, append);
    if (!output.file)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file '%s': %s", name, kx::os::last_error());
    // The output has a buffer of its own.
    setvbuf(output.file, nullptr, _IONBF, 0);

    out->close = close_file;
    out->seek = seek_in_file;
    out->tell = tell_in_file;
    out->as_stream = read_file_back;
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
