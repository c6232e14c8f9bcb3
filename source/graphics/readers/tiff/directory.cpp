/*
 * Follows the chain of directories through a TIFF file and turns one of them into a Directory.
 * Chain checks the header, then that the entries of a directory lie in the file, before it gives
 * out offsets or moves on. For the chosen directory, File::entry_at decodes an entry and
 * read_entry files it by tag: single values are read at once, while arrays are kept as an Entry
 * whose numbers are fetched later through its index operator. The Directory therefore refers to
 * the bytes of the file, which must outlive it.
 */
#include "graphics/readers/tiff/directory.h"

#include "runtime/map.h"

namespace kx::tiff {
namespace {

// An unknown type counts as one byte a value, which is what the range check of an array then uses.
size_t size_of(Type type)
{
    switch (type) {
    case Type::u16:
        return 2;
    case Type::u32:
        return 4;
    case Type::rational:
        return 8;
    default:
        return 1;
    }
}

/// Walks from one directory to the next.
class Chain {
public:
    // The first offset is fetched before the header is checked. In a file that is too short it is
    // made of 0xFF bytes, and the checks below throw before it is used.
    Chain(kx_context *ctx, File file) : ctx_{ctx}, file_{file}, offset_{file.first_directory()}, seen_{ctx}
    {
        require(ctx, file.has_byte_order(), "not a TIFF file, wrong magic marker");
        require(ctx, file.has_version(), "not a TIFF file, wrong version marker");
    }

    /// Throws unless all the entries of the present directory lie in the file.
    uint32_t count_entries() const
    {
        // An offset equal to the size passes here, but its count then reads as 0xFFFF, and the
        // next check throws.
        if (offset_ > file_.data.size())
            kx_throw(ctx_, KX_ERROR_GENERIC, "invalid IFD offset %u", offset_);
        const uint32_t count = file_.u16(offset_);
        // The offset of the entry after the last is the end of the entries: ten of them in a
        // directory at 8 end at 8 + 2 + 120 = 130.
        if (entry_offset(count) > file_.data.size())
            kx_throw(ctx_, KX_ERROR_GENERIC, "overlarge IFD entry count %u", count);
        return count;
    }

    // With the number of entries as index, this is the place of the link to the next directory, as
    // advance uses it.
    uint64_t entry_offset(uint32_t index) const { return uint64_t{offset_} + entry_count_size + index * entry_size; }

    /// Answers false after the last directory.
    bool advance()
    {
        // Noted before the move, so a directory that links to itself ends the chain too.
        seen_.insert(offset_);
        offset_ = file_.u32(entry_offset(count_entries()));
        return offset_ != 0 && !seen_.contains(offset_);
    }

private:
    kx_context *ctx_;
    File file_;
    uint32_t offset_;
    Set<uint32_t> seen_;
};

void require_in_file(kx_context *ctx, const Entry &entry, size_t value_size)
{
    // The product is taken in 64 bits, since a count of 0xFFFFFFFF with values of 8 bytes would
    // wrap in 32.
    if (!fits_within(entry.offset, uint64_t{entry.count} * value_size, entry.file.data.size()))
        kx_throw(ctx, KX_ERROR_GENERIC, "values of tag %u extend beyond the end of the file",
                 static_cast<unsigned>(entry.tag));
}

/// Empty when they do not lie in the file.
Bytes bytes_of(const Entry &entry)
{
    const Bytes data = entry.file.data;
    if (!fits_within(entry.offset, entry.count, data.size()))
        return {};
    return data.subspan(static_cast<size_t>(entry.offset), entry.count);
}

void set_array(kx_context *ctx, Entry &field, const Entry &entry, const char *name)
{
    // A field is taken once its count is not zero.
    if (field)
        kx_throw(ctx, KX_ERROR_GENERIC, "at most one %s allowed", name);
    require_in_file(ctx, entry, size_of(entry.type));
    field = entry;
}

void set_profile(kx_context *ctx, Directory &directory, const Entry &entry)
{
    require(ctx, !directory.profile, "at most one ICC profile tag allowed");
    require_in_file(ctx, entry, 1);
    directory.profile = bytes_of(entry);
}

/// For the tags of which only the first value counts.
template <auto field>
void set_value(Directory &directory, uint32_t value)
{
    // The braces turn the number into the field's own type. An enum keeps a number that it has no
    // name for, so later code must expect such values.
    directory.*field = std::remove_reference_t<decltype(directory.*field)>{value};
}

struct ValueTag {
    Tag tag;
    void (*set)(Directory &, uint32_t);
};

// Each row has its own instance of set_value, which gives fields of different types one pointer
// type. A new tag with a single value needs a field and a row here.
constexpr ValueTag value_tags[] = {
    {Tag::width, set_value<&Directory::width>},
    {Tag::length, set_value<&Directory::length>},
    {Tag::bits_per_sample, set_value<&Directory::bits>},
    {Tag::compression, set_value<&Directory::compression>},
    {Tag::photometric, set_value<&Directory::photometric>},
    {Tag::fill_order, set_value<&Directory::fill_order>},
    {Tag::samples_per_pixel, set_value<&Directory::samples>},
    {Tag::rows_per_strip, set_value<&Directory::rows_per_strip>},
    {Tag::x_resolution, set_value<&Directory::x_resolution>},
    {Tag::y_resolution, set_value<&Directory::y_resolution>},
    {Tag::planar_configuration, set_value<&Directory::planes>},
    {Tag::t4_options, set_value<&Directory::t4_options>},
    {Tag::resolution_unit, set_value<&Directory::unit>},
    {Tag::predictor, set_value<&Directory::predictor>},
    {Tag::tile_width, set_value<&Directory::tile_width>},
    {Tag::tile_length, set_value<&Directory::tile_length>},
    {Tag::extra_samples, set_value<&Directory::extra_sample>},
};

// A repeated array or profile throws, whereas the last of repeated single values wins. Tags
// without a case or a row are ignored.
void read_entry(kx_context *ctx, Directory &directory, const Entry &entry)
{
    switch (entry.tag) {
    case Tag::strip_offsets:
        return set_array(ctx, directory.strip_offsets, entry, "strip offsets tag");
    case Tag::strip_byte_counts:
        return set_array(ctx, directory.strip_byte_counts, entry, "strip byte counts tag");
    case Tag::tile_offsets:
        return set_array(ctx, directory.tile_offsets, entry, "tile offsets tag");
    case Tag::tile_byte_counts:
        return set_array(ctx, directory.tile_byte_counts, entry, "tile byte counts tag");
    case Tag::color_map:
        return set_array(ctx, directory.color_map, entry, "color map");
    case Tag::icc_profile:
        return set_profile(ctx, directory, entry);
    case Tag::jpeg_tables:
        // Tables outside the file become empty, where a profile would throw.
        directory.jpeg_tables = bytes_of(entry);
        return;
    case Tag::ycbcr_subsampling:
        directory.subsampling_x = entry[0];
        directory.subsampling_y = entry[1];
        return;
    default:
        if (const auto *known = std::ranges::find(value_tags, entry.tag, &ValueTag::tag); known != std::end(value_tags))
            known->set(directory, entry[0]);
    }
}

} // namespace

Entry File::entry_at(uint64_t offset) const
{
    constexpr size_t value_field_size = 4;
    Entry entry{*this, Tag{u16(offset)}, Type{u16(offset + 2)}, u32(offset + 4),
                offset + entry_size - value_field_size};
    const bool is_integer = entry.type == Type::u8 || entry.type == Type::u16 || entry.type == Type::u32;
    // Values of up to four bytes stand in the entry itself: two of type u16 do, three are found
    // through an offset. Rationals and unknown types go through the offset whatever their count.
    // An offset beyond the file is moved to its end, where bytes read as 0xFF.
    if (!is_integer || entry.count > value_field_size / size_of(entry.type))
        entry.offset = std::min<uint64_t>(u32(entry.offset), data.size());
    return entry;
}

// The index is not compared with the count, so that is up to the caller.
uint32_t Entry::operator[](size_t index) const
{
    const uint64_t at = offset + uint64_t{index} * size_of(type);
    switch (type) {
    case Type::u8:
        return file.u8(at);
    case Type::u16:
        return file.u16(at);
    case Type::u32:
        return file.u32(at);
    case Type::rational:
        // 721/10 gives 72. A zero denominator gives the largest number instead of a division by
        // zero.
        const uint32_t denominator = file.u32(at + 4);
        return denominator ? file.u32(at) / denominator : UINT32_MAX;
    }
    return 0;
}

int count_directories(kx_context *ctx, Bytes data)
{
    // The chain starts on the first directory, so that one is counted before the first step. A
    // broken directory anywhere in the chain makes the whole count throw.
    int count = 1;
    for (Chain chain{ctx, File{data}}; chain.advance();)
        ++count;
    return count;
}

Directory read_directory(kx_context *ctx, Bytes data, int index)
{
    Directory directory;
    directory.file = File{data};
    Chain chain{ctx, directory.file};
    // A negative index skips the loop and is refused below.
    bool exists = index >= 0;
    for (; exists && index > 0; --index)
        exists = chain.advance();
    if (!exists)
        kx_throw(ctx, KX_ERROR_GENERIC, "subimage index %d out of range", index);

    // The steps check the directories that they leave, so the one arrived at is checked here,
    // before its entries are read.
    const uint32_t count = chain.count_entries();
    for (uint32_t i = 0; i < count; ++i)
        read_entry(ctx, directory, directory.file.entry_at(chain.entry_offset(i)));
    return directory;
}

} // namespace kx::tiff
