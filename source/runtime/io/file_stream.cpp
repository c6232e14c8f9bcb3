#include "runtime/io/stream.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"
#include "runtime/refs.h"

#include <array>
#include <cstring>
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
    FILE *file; // Null once the bytes have been moved to `kept`.
    Ownership ownership;
    size_t filled;        // How much of what was delivered last lies just before the stream's position.
    int64_t file_at = -1; // The position of the file itself, for an owned one, where known.
    unsigned uses;
    std::array<uint8_t, block_size> buffer; // For a borrowed file.
    std::array<Block, kept_blocks> blocks;  // For an owned one.
    kx::OpenedFile opened;                  // For a file opened by name, until it is detached: name is null then.
    uint8_t *kept;                          // The bytes of a detached file that could not be copied to another.
    int64_t kept_length;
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

/// The bytes of a detached file from `start` on, from those kept in memory.
void copy_kept_bytes(const FileSource &source, Block &block, int64_t start)
{
    const int64_t end = std::min(source.kept_length, start + static_cast<int64_t>(block_size));
    block.length = static_cast<size_t>(std::max<int64_t>(end - start, 0));
    std::copy_n(source.kept + std::min(start, source.kept_length), block.length, block.bytes.data());
}

/// The bytes of the file from `start` on, with no seek when the file stands there already.
void read_file_bytes(kx_context *ctx, FileSource &source, Block &block, int64_t start)
{
    const bool is_there = std::exchange(source.file_at, -1) == start;
    if (!is_there && !kx::os::seek(source.file, start, SEEK_SET))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek: %s", kx::os::last_error());
    block.length = read_block(ctx, source.file, block.bytes.data());
    source.file_at = start + static_cast<int64_t>(block.length);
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
    block.start = -1; // Empty, should the read throw.
    if (source.file)
        read_file_bytes(ctx, source, block, start);
    else
        copy_kept_bytes(source, block, start);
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

/// A detached file whose bytes are kept in memory has no position of its own to move.
void seek_in_kept_bytes(kx_context *ctx, kx_stream *stream, int64_t offset, int whence)
{
    FileSource &source = source_of(stream);
    const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? stream->pos : source.kept_length;
    if (from + offset < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek: %s", std::strerror(EINVAL));
    stream->pos = from + offset;
    stream->rp = stream->wp = source.buffer.data();
    source.filled = 0;
}

void seek_in_file(kx_context *ctx, kx_stream *stream, int64_t offset, int whence)
{
    FileSource &source = source_of(stream);
    if (whence == SEEK_SET && is_buffered(source, stream->pos, offset)) {
        stream->rp = stream->wp - (stream->pos - offset);
        return;
    }
    if (!source.file)
        return seek_in_kept_bytes(ctx, stream, offset, whence);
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
    if (file && ownership == Ownership::owned && fclose(file) != 0)
        kx_warn(ctx, "close error: %s", kx::os::last_error());
}

void drop_source(kx_context *ctx, void *state)
{
    const auto source = kx::own(ctx, static_cast<FileSource *>(state));
    kx_free(ctx, source->opened.name);
    kx_free(ctx, source->kept);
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

/// What a file opened by name was then, to tell later whether someone else has written it since. A file whose state
/// cannot be had is opened all the same, as one that nothing is known of.
kx_stream *open_named(kx_context *ctx, FILE *file, const char *name)
{
    kx::Ref stream{ctx, open_source(ctx, file, Ownership::owned)};
    if (const std::optional<kx::os::FileIdentity> identity = kx::os::identify(file)) {
        FileSource &source = source_of(stream.get());
        source.opened = {kx_strdup(ctx, name), *identity};
    }
    return stream.release();
}

/// The source of a stream over a file opened by name, and not yet detached from it.
FileSource *named_source_of(kx_stream *stream)
{
    if (!stream || stream->next != next_in_file)
        return nullptr;
    FileSource &source = source_of(stream);
    return source.opened.name ? &source : nullptr;
}

kx::os::FileIdentity identify_now(kx_context *ctx, const FileSource &source)
{
    const std::optional<kx::os::FileIdentity> now = kx::os::identify(source.file);
    if (!now)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot tell whether '%s' changed: %s", source.opened.name,
                 kx::os::last_error());
    return *now;
}

/// Answers false, with errno set, when the copy could not be made whole.
bool copy_file(FILE *from, FILE *to)
{
    std::array<uint8_t, 4 * block_size> bytes;
    if (!kx::os::seek(from, 0, SEEK_SET))
        return false;
    for (;;) {
        const size_t count = fread(bytes.data(), 1, bytes.size(), from);
        if ((count < bytes.size() && ferror(from)) || fwrite(bytes.data(), 1, count, to) != count)
            return false;
        if (count < bytes.size())
            return fflush(to) == 0;
    }
}

void keep_in_memory(kx_context *ctx, FileSource &source)
{
    const int64_t length = source.opened.identity.size;
    if (length < 0 || static_cast<uint64_t>(length) > SIZE_MAX)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot keep the bytes of '%s': too large", source.opened.name);
    kx::Owned<uint8_t> bytes = kx::own(ctx, static_cast<uint8_t *>(kx_malloc(ctx, static_cast<size_t>(length))));
    if (!kx::os::seek(source.file, 0, SEEK_SET) ||
        fread(bytes.get(), 1, static_cast<size_t>(length), source.file) != static_cast<size_t>(length))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot keep the bytes of '%s': %s", source.opened.name,
                 ferror(source.file) ? kx::os::last_error() : "the file is shorter than it was");
    source.kept = bytes.release();
    source.kept_length = length;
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
    return open_named(ctx, file, name);
}

kx_stream *kx_open_file_w(kx_context *ctx, const wchar_t *name)
{
    FILE *file = kx::os::open_wide(name, "rb");
    if (!file) {
        const char *reason = kx::os::last_error();
        const kx::os::MallocString<char> printable{kx_utf8_from_wchar(name)};
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open file %s: %s", printable.get(), reason);
    }
    const kx::os::MallocString<char> printable{kx_utf8_from_wchar(name)};
    return printable ? open_named(ctx, file, printable.get()) : open_source(ctx, file, Ownership::owned);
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

const kx::OpenedFile *kx::opened_file(kx_stream *stream)
{
    const FileSource *source = named_source_of(stream);
    return source ? &source->opened : nullptr;
}

bool kx::file_has_changed(kx_context *ctx, kx_stream *stream)
{
    const FileSource *source = named_source_of(stream);
    return source && identify_now(ctx, *source) != source->opened.identity;
}

void kx::note_file_state(kx_context *ctx, kx_stream *stream)
{
    if (FileSource *source = named_source_of(stream))
        source->opened.identity = identify_now(ctx, *source);
}

void kx::detach_from_file(kx_context *ctx, kx_stream *stream)
{
    FileSource *source = named_source_of(stream);
    if (!source)
        return;
    // A system without room for temporary files may still have the memory.
    FILE *copy = kx::os::create_temporary();
    if (copy && !copy_file(source->file, copy)) {
        fclose(copy);
        copy = nullptr;
    }
    if (!copy)
        keep_in_memory(ctx, *source);
    // The kept blocks hold the same bytes as the copy, so they stay.
    release_file(ctx, std::exchange(source->file, copy), source->ownership);
    source->file_at = -1;
    kx_free(ctx, std::exchange(source->opened.name, nullptr));
}
