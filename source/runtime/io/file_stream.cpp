#include "runtime/io/stream.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"

#include <array>
#include <utility>

namespace {

enum class Ownership { owned, borrowed };

/// Parsers go back and forth between the objects of one region of a file and the streams that those objects point
/// to, so an owned file keeps the last few blocks it read, not just one, and reads a block again only once it has
/// been pushed out. A seek costs nothing until the next read.
constexpr size_t block_size = 4096;
constexpr int kept_blocks = 8;

struct Block {
    int64_t start = -1; // A multiple of block_size, or -1 while the block is empty.
    size_t length;      // Less than block_size only at the end of the file.
    unsigned last_used;
    std::array<uint8_t, block_size> bytes;
};

struct FileSource {
    FILE *file;
    Ownership ownership;
    size_t filled;        // How much of what was delivered last lies just before the stream's position.
    int64_t file_at = -1; // The position of the file itself, for an owned one, where known.
    unsigned uses;
    std::array<uint8_t, block_size> buffer; // For a borrowed file.
    std::array<Block, kept_blocks> blocks;  // For an owned one.
};

FileSource &source_of(kx_stream *stream)
{
    return *static_cast<FileSource *>(stream->state);
}

size_t read_block(kx_context *ctx, FILE *file, uint8_t *into)
{
    const size_t count = fread(into, 1, block_size, file);
    if (count < block_size && ferror(file))
        kx_throw(ctx, KX_ERROR_GENERIC, "read error: %s", kx::os::last_error());
    return count;
}

/// The kept block that holds `offset`, read into the one used least lately if none does.
Block &block_holding(kx_context *ctx, FileSource &source, int64_t offset)
{
    const int64_t start = offset - offset % static_cast<int64_t>(block_size);
    Block *oldest = &source.blocks.front();
    for (Block &block : source.blocks) {
        if (block.start == start) {
            block.last_used = ++source.uses;
            return block;
        }
        if (block.start < 0 || (oldest->start >= 0 && block.last_used < oldest->last_used))
            oldest = &block;
    }
    Block &block = *oldest;
    block.start = -1;
    const bool is_there = std::exchange(source.file_at, -1) == start;
    if (!is_there && !kx::os::seek(source.file, start, SEEK_SET))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek: %s", kx::os::last_error());
    block.length = read_block(ctx, source.file, block.bytes.data());
    source.file_at = start + static_cast<int64_t>(block.length);
    block.start = start;
    block.last_used = ++source.uses;
    return block;
}

int next_in_file(kx_context *ctx, kx_stream *stream, size_t)
{
    FileSource &source = source_of(stream);
    source.filled = 0;
    if (source.ownership == Ownership::borrowed) {
        const size_t count = read_block(ctx, source.file, source.buffer.data());
        source.filled = count;
        return kx::deliver(stream, {source.buffer.data(), count});
    }
    const Block &block = block_holding(ctx, source, stream->pos);
    const auto skipped = static_cast<size_t>(stream->pos - block.start);
    if (skipped >= block.length)
        return EOF;
    source.filled = block.length;
    return kx::deliver(stream, {block.bytes.data() + skipped, block.length - skipped});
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
    const bool lazily = whence == SEEK_SET && offset >= 0 && source.ownership == Ownership::owned;
    if (!lazily) {
        // The next read finds the block among those kept, or in the file; until then the file may stand anywhere.
        source.file_at = -1;
        if (!kx::os::seek(source.file, offset, whence))
            kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek: %s", kx::os::last_error());
    }
    stream->pos = whence == SEEK_SET ? offset : kx::os::tell(source.file);
    stream->rp = stream->wp = source.buffer.data();
    source.filled = 0;
    if (!lazily)
        source.file_at = stream->pos;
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
    // Some systems open a folder for reading, and only its reads fail.
    if (kx::os::is_directory(name))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open %s: it is a folder", name);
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
