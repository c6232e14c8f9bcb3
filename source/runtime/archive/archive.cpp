/*
 * Gives every archive format one interface: an opener recognises the format and builds a record,
 * and later calls go through the function slots in that record. The record holds its own reference
 * to the stream from creation until it is dropped. A format may leave slots empty; using an empty
 * query slot throws, while an empty drop slot is skipped.
 */
#include "kelvo/archive.h"

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

namespace {

template <class Slot, class... Arguments>
auto call_required(kx_context *ctx, kx_archive *archive, Slot *slot, const char *otherwise, Arguments... arguments)
{
    // The throw does not return, so the call below has a slot to go through.
    if (!slot)
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", otherwise);
    return kx::call_slot(ctx, slot, ctx, archive, arguments...);
}

kx_archive *open_file_with(kx_context *ctx, const char *filename, kx_archive *(*open)(kx_context *, kx_stream *))
{
    // This reference ends with the function, even when `open` throws. The archive outlives it only
    // because it keeps the stream for itself.
    const kx::Ref file{ctx, kx_open_file(ctx, filename)};
    return open(ctx, file.get());
}

} // namespace

kx_archive *kx_new_archive_of_size(kx_context *ctx, kx_stream *file, size_t size)
{
    // `size` covers the format's whole record, which must begin with a kx_archive, since the
    // result is used and freed through that type.
    auto *archive = kx::new_record_of_size<kx_archive>(ctx, size);
    archive->file = kx_keep_stream(ctx, file);
    return archive;
}

void kx_drop_archive(kx_context *ctx, kx_archive *archive)
{
    if (!archive)
        return;
    // The hook runs while the stream and the record still exist. It must release only what the
    // format added, because both are released right after it.
    if (archive->drop_archive)
        archive->drop_archive(ctx, archive);
    kx_drop_stream(ctx, archive->file);
    kx_free(ctx, archive);
}

kx_archive *kx_open_archive_with_stream(kx_context *ctx, kx_stream *file)
{
    // Zip is tried first, so a file that passes both tests opens as zip. The caller's reference to
    // `file` stays with the caller, also when neither matches and this throws.
    if (kx_is_zip_archive(ctx, file))
        return kx_open_zip_archive_with_stream(ctx, file);
    if (kx_is_tar_archive(ctx, file))
        return kx_open_tar_archive_with_stream(ctx, file);
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize archive");
}

kx_archive *kx_open_archive(kx_context *ctx, const char *filename)
{
    return open_file_with(ctx, filename, kx_open_archive_with_stream);
}

kx_archive *kx_open_zip_archive(kx_context *ctx, const char *filename)
{
    return open_file_with(ctx, filename, kx_open_zip_archive_with_stream);
}

kx_archive *kx_open_tar_archive(kx_context *ctx, const char *filename)
{
    return open_file_with(ctx, filename, kx_open_tar_archive_with_stream);
}

const char *kx_archive_format(kx_context *, kx_archive *archive)
{
    return archive->format;
}

int kx_count_archive_entries(kx_context *ctx, kx_archive *archive)
{
    return call_required(ctx, archive, archive->count_entries, "cannot count archive entries");
}

const char *kx_list_archive_entry(kx_context *ctx, kx_archive *archive, int index)
{
    return call_required(ctx, archive, archive->list_entry, "cannot list archive entries", index);
}

int kx_has_archive_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    return call_required(ctx, archive, archive->has_entry, "cannot check if archive has entry", name);
}

kx_buffer *kx_read_archive_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    return call_required(ctx, archive, archive->read_entry, "cannot read archive entry", name);
}

kx_stream *kx_open_archive_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    return call_required(ctx, archive, archive->open_entry, "cannot open archive entry", name);
}
