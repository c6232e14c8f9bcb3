/*
 * Serves formats that read a full list of entries when they open. Entries are stored in the order
 * they were added, and an index maps each name, regardless of case, to a position in that list.
 * The format calls `create`, then `add` for every entry, after which the generic slots answer from
 * the two tables.
 */
#include "runtime/archive/catalog.h"

#include "runtime/buffer.h"

namespace kx {

size_t CatalogArchive::CaselessHash::operator()(const CaselessName &name) const
{
    uint64_t hash = 0;
    // Folds case first, so that names differing only in case hash alike, as a caseless lookup
    // requires.
    for (const char c : name.text)
        hash = hash_combine(hash, to_lower(c));
    return static_cast<size_t>(hash);
}

Ref<CatalogArchive> CatalogArchive::create(kx_context *ctx, kx_stream *file, const char *format)
{
    // Held by a Ref, so that a failure while the archive is being filled still drops it.
    Ref archive{ctx, make<CatalogArchive>(ctx)};
    archive->file = kx_keep_stream(ctx, file);
    archive->format = format;
    // Frees only the names and the two tables; the stream and the record are left to
    // kx_drop_archive.
    archive->drop_archive = [](kx_context *ctx, kx_archive *self) {
        for (const ArchiveEntry &entry : of(self).entries_)
            kx_free(ctx, entry.name);
        of(self).entries_.release(ctx);
        of(self).index_.release(ctx);
    };
    archive->count_entries = [](kx_context *, kx_archive *self) { return of(self).entries_.count(); };
    archive->list_entry = [](kx_context *, kx_archive *self, int index) -> const char * {
        return index >= 0 && index < of(self).entries_.count() ? of(self).entries_[index].name : nullptr;
    };
    archive->has_entry = [](kx_context *, kx_archive *self, const char *name) -> int {
        return of(self).index_.contains({name});
    };
    return archive;
}

void CatalogArchive::add(kx_context *ctx, std::string_view name, ArchiveEntry entry)
{
    // Room is made before the name is copied, so that the push has no need to allocate and fail,
    // which would leak the copy.
    entries_.make_room(ctx, 1);
    entry.name = copy_string(ctx, name);
    entries_.push(ctx, entry);
    // The index stores a position rather than a pointer, so it stays valid when the list grows.
    // Its key is made from the archive's own copy of the name.
    index_.insert(ctx, {entry.name}, entries_.size() - 1);
}

const ArchiveEntry &CatalogArchive::find(kx_context *ctx, const char *name) const
{
    const size_t *index = index_.find({name});
    if (!index)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find named %s archive entry", format);
    return entries_[*index];
}

bool has_magic(kx_context *ctx, kx_stream *file, int64_t offset, std::string_view magic)
{
    // Reading stops at the first difference, so the position afterwards varies and callers must
    // seek before reading on.
    kx_seek(ctx, file, offset, SEEK_SET);
    return std::ranges::all_of(as_bytes(magic), [&](uint8_t byte) { return kx_stream_read_byte(ctx, file) == byte; });
}

Ref<kx_buffer> read_up_to(kx_context *ctx, kx_stream *file, size_t size)
{
    constexpr size_t trusted_size = 1 << 20;
    // The first allocation is capped at 1 MiB and a byte, however large `size` is; beyond that the
    // buffer grows only as data really arrives.
    Ref buffer{ctx, kx_new_buffer(ctx, std::min(size, trusted_size) + 1)};
    while (buffer->len < size) {
        const size_t wanted = size - buffer->len;
        const size_t count = std::min(kx_stream_available(ctx, file, wanted), wanted);
        // The stream has ended early, so the result is shorter than `size` and callers that need
        // all of it must check its length.
        if (count == 0)
            break;
        append(ctx, buffer.get(), Bytes{std::exchange(file->rp, file->rp + count), count});
    }
    return buffer;
}

} // namespace kx
