#include "runtime/io/stream.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"

#include <array>

namespace {

enum class Ownership { owned, borrowed };

struct FileSource {
    FILE *file;
    Ownership ownership;
    size_t filled; // How much of the buffer holds the bytes just before the file's position.
    std::array<uint8_t, 4096> buffer;
};

FileSource &source_of(kx_stream *stream)
{
    return *static_cast<FileSource *>(stream->state);
}

int next_in_file(kx_context *ctx, kx_stream *stream, size_t)
{
    FileSource &source = source_of(stream);
    source.filled = 0;
    const size_t count = fread(source.buffer.data(), 1, source.buffer.size(), source.file);
    if (count < source.buffer.size() && ferror(source.file))
        kx_throw(ctx, KX_ERROR_GENERIC, "read error: %s", kx::os::last_error());
    source.filled = count;
    return kx::deliver(stream, {source.buffer.data(), count});
}

/// Parsers mostly seek to somewhere nearby. A borrowed file may have been moved or written by its owner.
bool is_buffered(const FileSource &source, int64_t buffer_end, int64_t offset)
{
    return source.ownership == Ownership::owned && offset < buffer_end &&
           offset >= buffer_end - static_cast<int64_t>(source.filled);
}

void seek_in_file(kx_context *ctx, kx_stream *stream, int64_t offset, int whence)
{
    FileSource &source = source_of(stream);
    if (whence == SEEK_SET && is_buffered(source, stream->pos, offset)) {
        stream->rp = stream->wp - (stream->pos - offset);
        return;
    }
    if (!kx::os::seek(source.file, offset, whence))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek: %s", kx::os::last_error());
    stream->pos = whence == SEEK_SET ? offset : kx::os::tell(source.file);
    stream->rp = stream->wp = source.buffer.data();
    source.filled = 0;
}

void release_file(kx_context *ctx, FILE *file, Ownership ownership)
{
    if (ownership == Ownership::owned && fclose(file) != 0)
        kx_warn(ctx, "close error: %s", kx::os::last_error());
}

void drop_source(kx_context *ctx, void *state)
{
    const auto source = kx::own(ctx, static_cast<FileSource *>(state));
    release_file(ctx, source->file, source->ownership);
}

kx_stream *open_source(kx_context *ctx, FILE *file, Ownership ownership)
{
    kx::Defer release{[&] { release_file(ctx, file, ownership); }};
    auto *source = kx::make<FileSource>(ctx, file, ownership);
    release.dismiss();
    kx_stream *stream = kx_new_stream(ctx, source, next_in_file, drop_source);
    stream->seek = seek_in_file;
    return stream;
}

} // namespace

kx_stream *kx_open_file(kx_context *ctx, const char *name)
{
    FILE *file = kx_fopen_utf8(name, "rb");
    if (!file)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open %s: %s", name, kx::os::last_error());
    return open_source(ctx, file, Ownership::owned);
}

kx_stream *kx_open_file_w(kx_context *ctx, const wchar_t *name)
{
    FILE *file = kx::os::open_wide(name, "rb");
    if (!file) {
        const char *reason = kx::os::last_error();
        const kx::os::MallocString<char> printable{kx_utf8_from_wchar(name)};
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file %s: %s", printable.get(), reason);
    }
    return open_source(ctx, file, Ownership::owned);
}

kx_stream *kx_open_borrowed_file(kx_context *ctx, FILE *file)
{
    kx_stream *stream = open_source(ctx, file, Ownership::borrowed);
    stream->pos = std::max<int64_t>(kx::os::tell(file), 0);
    return stream;
}

int kx_file_exists(kx_context *, const char *name)
{
    FILE *file = kx_fopen_utf8(name, "rb");
    if (file)
        fclose(file);
    return file != nullptr;
}
