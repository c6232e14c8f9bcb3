#include "runtime/archive/catalog.h"
#include "runtime/archive/zip_format.h"
#include "runtime/buffer.h"
#include "runtime/zlib_stream.h"
#include "support/cursor.h"

#include <climits>

namespace {

namespace zip = kx::zip;

constexpr int raw_deflate_window_bits = -15;

void expect_signature(kx_context *ctx, kx_stream *file, uint32_t expected, const char *record)
{
    if (const uint32_t signature = kx_read_uint32_le(ctx, file); signature != expected)
        kx_throw(ctx, KX_ERROR_GENERIC, "wrong %s signature (0x%x)", record, signature);
}

int64_t find_end_record(kx_context *ctx, kx_stream *file)
{
    constexpr int64_t search_length = 0xFFFF + 512; // The longest comment, and some more.
    kx_seek(ctx, file, 0, SEEK_END);
    const int64_t start = std::max<int64_t>(kx_tell(ctx, file) - search_length, 0);
    kx_seek(ctx, file, start, SEEK_SET);
    const size_t offset = kx::text_of(kx::read_up_to(ctx, file, search_length).get()).rfind("PK\5\6");
    if (offset == std::string_view::npos)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find end of central directory");
    return start + offset;
}

struct Directory {
    uint32_t count;
    uint32_t offset;
};

uint32_t narrow_zip64(kx_context *ctx, uint64_t value)
{
    if (value > INT_MAX)
        kx_throw(ctx, KX_ERROR_GENERIC, "zip64 files larger than 2 GB aren't supported");
    return static_cast<uint32_t>(value);
}

void complete_from_zip64(kx_context *ctx, kx_stream *file, int64_t end_record, Directory &directory)
{
    constexpr int locator_size = 20;
    kx_seek(ctx, file, end_record - locator_size, SEEK_SET);
    expect_signature(ctx, file, zip::zip64_locator_signature, "zip64 end of central directory locator");
    kx_skip(ctx, file, 4); // Disk.
    kx_seek(ctx, file, narrow_zip64(ctx, kx_read_uint64_le(ctx, file)), SEEK_SET);

    expect_signature(ctx, file, zip::zip64_end_record_signature, "zip64 end of central directory");
    kx_skip(ctx, file, 28); // Record size, versions, disks, entries on this disk.
    const uint64_t count = kx_read_uint64_le(ctx, file);
    kx_skip(ctx, file, 8); // Directory size.
    const uint64_t offset = kx_read_uint64_le(ctx, file);
    if (directory.count == zip::escape16)
        directory.count = narrow_zip64(ctx, count);
    if (directory.offset == zip::escape32)
        directory.offset = narrow_zip64(ctx, offset);
}

Directory locate_directory(kx_context *ctx, kx_stream *file)
{
    const int64_t end_record = find_end_record(ctx, file);
    kx_seek(ctx, file, end_record, SEEK_SET);
    expect_signature(ctx, file, zip::end_record_signature, "zip end of central directory");
    Directory directory{};
    kx_skip(ctx, file, 6); // Disks, entries on this disk.
    directory.count = kx_read_uint16_le(ctx, file);
    kx_skip(ctx, file, 4); // Directory size.
    directory.offset = kx_read_uint32_le(ctx, file);
    if (directory.count == zip::escape16 || directory.offset == zip::escape32)
        complete_from_zip64(ctx, file, end_record, directory);
    return directory;
}

struct Extent {
    uint64_t size;
    uint64_t stored_size;
    uint64_t offset;

    void complete_from(kx::ByteCursor extra_field)
    {
        constexpr uint16_t zip64_tag = 1;
        while (!extra_field.at_end()) {
            const auto tag = extra_field.le<uint16_t>();
            kx::ByteCursor block{extra_field.take(extra_field.le<uint16_t>())};
            for (uint64_t *value : {&size, &stored_size, &offset}) {
                if (tag == zip64_tag && *value == zip::escape32 && block.remaining() >= 8)
                    *value = block.le<uint64_t>();
            }
        }
    }
};

void read_directory_entry(kx_context *ctx, kx::CatalogArchive &archive)
{
    kx_stream *file = archive.file;
    expect_signature(ctx, file, zip::directory_entry_signature, "zip central directory");
    Extent extent{};
    kx_skip(ctx, file, 16); // Versions, flags, method, time, date, checksum.
    extent.stored_size = kx_read_uint32_le(ctx, file);
    extent.size = kx_read_uint32_le(ctx, file);
    const int name_size = kx_read_int16_le(ctx, file);
    const int extra_size = kx_read_int16_le(ctx, file);
    const int comment_size = kx_read_int16_le(ctx, file);
    if (name_size < 0 || extra_size < 0 || comment_size < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid size in zip entry");
    kx_skip(ctx, file, 8); // Disk, attributes.
    extent.offset = kx_read_uint32_le(ctx, file);

    const auto name = kx::read_up_to(ctx, file, name_size);
    if (std::cmp_less(name->len, name_size))
        kx_throw(ctx, KX_ERROR_GENERIC, "premature end of data in zip entry name");
    extent.complete_from(kx::ByteCursor{kx::bytes_of(kx::read_up_to(ctx, file, extra_size).get())});
    if (std::max({extent.size, extent.stored_size, extent.offset}) > INT_MAX)
        kx_throw(ctx, KX_ERROR_GENERIC, "zip64 files larger than 2 GB are not supported");
    kx_skip(ctx, file, comment_size);

    archive.add(ctx, kx::text_of(name.get()),
                {.offset = static_cast<int>(extent.offset),
                 .size = static_cast<int>(extent.size),
                 .stored_size = static_cast<int>(extent.stored_size)});
}

/// Moves the file to an entry's data and answers whether that is deflated rather than stored.
bool read_local_header(kx_context *ctx, kx_stream *file, const kx::ArchiveEntry &entry)
{
    constexpr uint16_t encrypted_flag = 1;
    kx_seek(ctx, file, entry.offset, SEEK_SET);
    expect_signature(ctx, file, zip::local_header_signature, "zip local file");
    kx_skip(ctx, file, 2); // Version.
    if (kx_read_uint16_le(ctx, file) & encrypted_flag)
        kx_throw(ctx, KX_ERROR_GENERIC, "zip content is encrypted");
    const int method = kx_read_uint16_le(ctx, file);
    if (method != zip::method_stored && method != zip::method_deflated)
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown zip method: %d", method);
    kx_skip(ctx, file, 16); // Time, date, checksum, sizes.
    const int name_size = kx_read_uint16_le(ctx, file);
    const int extra_size = kx_read_uint16_le(ctx, file);
    kx_skip(ctx, file, name_size + extra_size);
    return method == zip::method_deflated;
}

kx::Ref<kx_buffer> inflate_entry(kx_context *ctx, kx::Bytes deflated, size_t size)
{
    constexpr uint64_t best_deflate_ratio = 1032;
    const auto room = static_cast<uInt>(std::min<uint64_t>(size, deflated.size() * best_deflate_ratio));
    kx::Ref contents{ctx, kx_new_buffer(ctx, size_t{room} + 1)};

    kx::ZlibStream stream;
    if (const int status = inflateInit2(stream.use(ctx), raw_deflate_window_bits); status != Z_OK)
        kx_throw(ctx, kx::zlib_error_code(status), "zlib inflateInit2 error: %s", stream.message(status));
    kx::MutableBytes output{contents->data, room};
    const int result = stream.step(inflate, deflated, output, Z_FINISH);
    const int end_result = inflateEnd(&stream);
    if (result != Z_STREAM_END)
        kx_throw(ctx, kx::zlib_error_code(result), "zlib inflate error: %s", stream.message(result));
    if (end_result != Z_OK)
        kx_throw(ctx, KX_ERROR_GENERIC, "zlib inflateEnd error: %s", stream.msg);
    contents->len = room - output.size();
    return contents;
}

kx_buffer *read_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    const kx::ArchiveEntry &entry = kx::CatalogArchive::of(archive).find(ctx, name);
    const bool deflated = read_local_header(ctx, archive->file, entry);
    auto contents = kx::read_up_to(ctx, archive->file, deflated ? entry.stored_size : entry.size);
    if (deflated)
        contents = inflate_entry(ctx, kx::bytes_of(contents.get()), entry.size);
    if (std::cmp_less(contents->len, entry.size))
        kx_warn(ctx, "premature end of data in %s archive entry", deflated ? "compressed" : "stored zip");
    return contents.release();
}

kx_stream *open_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    const kx::ArchiveEntry &entry = kx::CatalogArchive::of(archive).find(ctx, name);
    if (read_local_header(ctx, archive->file, entry))
        return kx_open_flated(ctx, archive->file, raw_deflate_window_bits);
    return kx_open_null(ctx, archive->file, entry.size, kx_tell(ctx, archive->file));
}

} // namespace

int kx_is_zip_archive(kx_context *ctx, kx_stream *file)
{
    return kx::has_magic(ctx, file, 0, "PK\3\4");
}

kx_archive *kx_open_zip_archive_with_stream(kx_context *ctx, kx_stream *file)
{
    if (!kx_is_zip_archive(ctx, file))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize zip archive");
    auto archive = kx::CatalogArchive::create(ctx, file, "zip");
    archive->read_entry = read_entry;
    archive->open_entry = open_entry;

    const Directory directory = locate_directory(ctx, file);
    kx_seek(ctx, file, directory.offset, SEEK_SET);
    for (uint32_t i = 0; i < directory.count; ++i)
        read_directory_entry(ctx, *archive);
    return archive.release();
}
