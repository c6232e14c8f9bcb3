#include "kelvo/filter.h"
#include "runtime/archive/catalog.h"

#include <climits>

namespace {

constexpr int block_size = 512;

/// Places in a header block.
constexpr size_t name_size = 100, size_offset = 124, size_size = 12, type_offset = 156, magic_offset = 257;
constexpr char regular_file = '0';

int64_t leading_octal_number(std::string_view field)
{
    int64_t number = 0;
    for (const char digit : field.substr(0, field.find_first_not_of("01234567")))
        number = number * 8 + (digit - '0');
    return number;
}

void read_headers(kx_context *ctx, kx::CatalogArchive &tar)
{
    for (int64_t offset = 0;;) {
        uint8_t block[block_size];
        kx_seek(ctx, tar.file, offset, SEEK_SET);
        const auto header = kx::as_text({block, kx_read(ctx, tar.file, block, block_size)});
        if (header.size() < name_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "premature end of data in tar entry name");
        const auto name = header.substr(0, std::min(header.find('\0'), name_size));
        if (name.empty())
            return;
        if (header.size() < size_offset + size_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "premature end of data in tar entry size");

        const int64_t size = leading_octal_number(header.substr(size_offset, size_size));
        if (size > INT_MAX || offset > INT_MAX)
            kx_throw(ctx, KX_ERROR_GENERIC, "tar files larger than 2 GB are not supported");
        if (header.size() > type_offset && header[type_offset] == regular_file)
            tar.add(ctx, name, {.offset = static_cast<int>(offset), .size = static_cast<int>(size)});
        offset += (1 + kx::divide_up(size, block_size)) * block_size;
    }
}

kx_stream *open_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    const kx::ArchiveEntry &entry = kx::CatalogArchive::of(archive).find(ctx, name);
    return kx_open_null(ctx, archive->file, entry.size, int64_t{entry.offset} + block_size);
}

kx_buffer *read_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    const kx::ArchiveEntry &entry = kx::CatalogArchive::of(archive).find(ctx, name);
    kx_seek(ctx, archive->file, int64_t{entry.offset} + block_size, SEEK_SET);
    auto contents = kx::read_up_to(ctx, archive->file, entry.size);
    if (std::cmp_less(contents->len, entry.size))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot read entire archive entry");
    return contents.release();
}

} // namespace

int kx_is_tar_archive(kx_context *ctx, kx_stream *file)
{
    return kx::has_magic(ctx, file, magic_offset, "ustar ");
}

kx_archive *kx_open_tar_archive_with_stream(kx_context *ctx, kx_stream *file)
{
    if (!kx_is_tar_archive(ctx, file))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize tar archive");
    auto tar = kx::CatalogArchive::create(ctx, file, "tar");
    tar->read_entry = read_entry;
    tar->open_entry = open_entry;
    read_headers(ctx, *tar);
    return tar.release();
}
