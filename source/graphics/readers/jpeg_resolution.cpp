/*
 * Finds a resolution in the data of a JPEG application marker, either in an EXIF directory or in a
 * list of Photoshop resource blocks. Both functions check the signature first and give nullopt if
 * the marker holds no usable resolution, so that the caller can try another source. For EXIF, a
 * directory walk first collects the two values and the unit, which may come in any order, and only
 * then converts them.
 */
#include "graphics/readers/jpeg_resolution.h"

#include "graphics/readers/tiff/directory.h"
#include "support/cursor.h"

namespace kx {
namespace {

using namespace std::string_view_literals;

/// EXIF data is laid out as a TIFF file, of which only the first directory matters here.
struct ExifResolution {
    float x = 0, y = 0;
    tiff::Unit unit = tiff::Unit::none;

    void read_directory(const tiff::File &file, uint32_t offset)
    {
        size_t at = offset + tiff::entry_count_size;
        // The directory's own count is not relied on alone: the walk also stops where the data
        // does.
        for (uint32_t left = file.u16(offset); left > 0 && at + tiff::entry_size < file.data.size(); --left) {
            const tiff::Entry entry = file.entry_at(at);
            if (entry.tag == tiff::Tag::x_resolution)
                read_rational(entry, at, x);
            else if (entry.tag == tiff::Tag::y_resolution)
                read_rational(entry, at, y);
            else if (entry.tag == tiff::Tag::resolution_unit && entry.type == tiff::Type::u16 && entry.count == 1)
                unit = tiff::Unit{entry[0]};
            at += tiff::entry_size;
        }
    }

    // Leaves the value as it was if the entry has another type, or if its eight bytes do not lie
    // behind the entry and within the data. A zero denominator gives 0, which in_dots_per_inch
    // refuses.
    static void read_rational(const tiff::Entry &entry, size_t entry_offset, float &value)
    {
        constexpr size_t rational_size = 8;
        const tiff::File &file = entry.file;
        if (entry.type != tiff::Type::rational || entry.offset <= entry_offset ||
            !fits_within(entry.offset, rational_size, file.data.size()))
            return;
        const uint32_t denominator = file.u32(entry.offset + 4);
        value = denominator ? static_cast<float>(file.u32(entry.offset)) / static_cast<float>(denominator) : 0;
    }

    std::optional<Resolution> in_dots_per_inch() const
    {
        // 118 dots per centimetre become 299.72, which the cast below cuts to 299.
        const auto convert = [&](float value) { return unit == tiff::Unit::centimetre ? value * 254 / 100 : value; };
        // 2 to the power of 31 is the first float too large for an int, and casting it would be
        // undefined.
        const auto is_usable = [&](float value) { return value > 0 && convert(value) < 0x1p31f; };
        if (!is_usable(x) || !is_usable(y))
            return std::nullopt;
        // Unlike nullopt, zeros count as an answer and keep the caller from looking further.
        if (unit != tiff::Unit::inch && unit != tiff::Unit::centimetre)
            return Resolution{};
        return Resolution{static_cast<int>(convert(x)), static_cast<int>(convert(y))};
    }
};

} // namespace

std::optional<Resolution> exif_resolution(Bytes marker)
{
    // The sv suffix counts the NULs; made from a plain literal, the view would end before the
    // first.
    constexpr auto signature = "Exif\0\0"sv;
    if (marker.size() < signature.size() + tiff::header_size || !as_text(marker).starts_with(signature))
        return std::nullopt;
    // Offsets in the directory count from the byte after the signature.
    const tiff::File file{marker.subspan(signature.size())};
    const uint32_t offset = file.first_directory();
    if (!file.has_byte_order() || !file.has_version() || offset < tiff::header_size ||
        !fits_within(offset, tiff::entry_count_size, file.data.size()))
        return std::nullopt;

    ExifResolution resolution;
    resolution.read_directory(file, offset);
    return resolution.in_dots_per_inch();
}

std::optional<Resolution> photoshop_resolution(Bytes marker)
{
    constexpr auto signature = "Photoshop 3.0\0"sv;
    constexpr uint16_t resolution_id = 0x03ED;
    constexpr size_t resolution_size = 16;

    ByteCursor blocks{marker};
    if (as_text(blocks.take(signature.size())) != signature)
        return std::nullopt;
    while (blocks.be<uint32_t>() == four_cc("8BIM")) {
        const auto id = blocks.be<uint16_t>();
        const auto name_size = blocks.be<uint16_t>();
        blocks.skip(name_size - name_size % 2);
        const Bytes value = blocks.take(blocks.be<uint32_t>());
        // Each axis has eight bytes and starts with a 16.16 fixed-point number, of which the first
        // two bytes are the whole part: 00 48 00 00 reads as 72.
        if (id == resolution_id && value.size() == resolution_size)
            return Resolution{load_be<uint16_t>(&value[0]), load_be<uint16_t>(&value[resolution_size / 2])};
        // A value of odd length is followed by a padding byte.
        blocks.skip(value.size() % 2);
    }
    return std::nullopt;
}

} // namespace kx
