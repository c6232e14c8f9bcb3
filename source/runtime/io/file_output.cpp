#include "kelvo/error.h"
#include "runtime/buffer.h"
#include "runtime/io/output.h"
#include "runtime/os/files.h"
#include "runtime/refs.h"
#include "support/ascii.h"

namespace {

constexpr size_t file_buffer_size = 8192;

FILE *as_file(void *state)
{
    return static_cast<FILE *>(state);
}

void seek_in_file(kx_context *ctx, void *file, int64_t offset, int whence)
{
    if (!kx::os::seek(as_file(file), offset, whence))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot fseek: %s", kx::os::last_error());
}

int64_t tell_in_file(kx_context *ctx, void *file)
{
    const int64_t position = kx::os::tell(as_file(file));
    if (position == -1)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot ftell: %s", kx::os::last_error());
    return position;
}

kx_stream *read_file_back(kx_context *ctx, void *file)
{
    fflush(as_file(file));
    return kx_open_borrowed_file(ctx, as_file(file));
}

void close_file(kx_context *ctx, void *file)
{
    if (fclose(as_file(file)) != 0)
        kx_warn(ctx, "cannot fclose: %s", kx::os::last_error());
}

void discard(kx_context *, void *, const void *, size_t) {}

/// Unlike truncating, removing leaves the old bytes to a document that is still open on them.
void remove_old_file(kx_context *ctx, const char *name)
{
    if (!kx::os::is_special_file(name) && kx_remove_utf8(name) != 0 && errno != ENOENT)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot remove file '%s': %s", name, kx::os::last_error());
}

} // namespace

void kx::write_to_file(kx_context *ctx, void *file, const void *data, size_t n)
{
    if (fwrite(data, 1, n, as_file(file)) < n)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot fwrite: %s", os::last_error());
}

kx_output *kx_new_output_with_path(kx_context *ctx, const char *name, int append)
{
    if (std::string_view{name} == "/dev/null" || kx::equal_ignoring_case(name, "nul:"))
        return kx_new_output(ctx, 0, nullptr, discard, nullptr, nullptr);

    if (!append)
        remove_old_file(ctx, name);
    FILE *file = kx_fopen_utf8(name, append ? "rb+" : "wb+");
    if (!file)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file '%s': %s", name, kx::os::last_error());
    // The output has a buffer of its own.
    setvbuf(file, nullptr, _IONBF, 0);

    kx_output *out = kx_new_output(ctx, file_buffer_size, file, kx::write_to_file, nullptr, close_file);
    out->seek = seek_in_file;
    out->tell = tell_in_file;
    out->as_stream = read_file_back;
    return out;
}

void kx_save_buffer(kx_context *ctx, kx_buffer *buffer, const char *name)
{
    const kx::Ref out{ctx, kx_new_output_with_path(ctx, name, 0)};
    kx::write(ctx, out.get(), kx::bytes_of(buffer));
    kx_close_output(ctx, out.get());
}
