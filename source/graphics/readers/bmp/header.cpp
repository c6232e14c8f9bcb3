// The file header of a bitmap, and the info headers of OS/2 and Windows.
#include "graphics/readers/bmp/bmp.h"
#include "support/cursor.h"

#include <bit>
#include <cstdlib>

namespace kx::bmp {
namespace {

constexpr size_t file_header_size = 14;
// A 32-bit offset stands here, in the last four bytes of the file header.
constexpr size_t bitmap_offset_position = 10;
// Keeps later sizes small: a row of 32-bit pixels takes at most 131068 bytes.
constexpr int max_side = 32767;

// An info header starts with its size, which also tells its layout.
constexpr int32_t core_size = 12;
constexpr int32_t os2_short_size = 16, os2_size = 64;
constexpr int32_t windows_size = 40, windows_v2_size = 52, windows_v3_size = 56;
constexpr int32_t windows_v4_size = 108, windows_v5_size = 124;

/// The fields of an info header after its size.
ByteCursor take_fields(kx_context *ctx, ByteCursor &file, int32_t size, const char *message)
{
    // The stated size counts its own four bytes, so a header of 40 leaves 36. The subtraction
    // cannot wrap, because read_info_header passes only sizes that it knows, the least being 12.
    const ByteCursor fields{file.take(size - sizeof size)};
    require(ctx, !file.overrun(), message);
    return fields;
}

// This layout has no compression, colour count or masks. They keep the zeros from read_header,
// which mean a plain encoding and a full colour table.
void read_core_fields(ByteCursor fields, Header &header)
{
    constexpr int32_t dots_per_metre_at_72_dpi = 2835;
    header.width = fields.le<uint16_t>();
    header.height = fields.le<uint16_t>();
    fields.skip(sizeof(uint16_t)); // Planes.
    header.bits = fields.le<uint16_t>();
    header.x_per_metre = header.y_per_metre = dots_per_metre_at_72_dpi;
    header.color_entry_size = 3;
}

/// The fields that OS/2 2.x and Windows share. Those that a short header lacks read as 0.
void read_common_fields(ByteCursor &fields, Header &header)
{
    // Signed, because a Windows header marks rows stored from the top down with a negative height.
    header.width = fields.le<int32_t>();
    header.height = fields.le<int32_t>();
    fields.skip(sizeof(uint16_t)); // Planes.
    header.bits = fields.le<uint16_t>();
    header.compression = fields.le<int32_t>();
    fields.skip(sizeof(uint32_t)); // The size of the bitmap.
    header.x_per_metre = fields.le<int32_t>();
    header.y_per_metre = fields.le<int32_t>();
    header.colors_used = fields.le<uint32_t>();
    fields.skip(sizeof(uint32_t)); // Important colours.
    header.color_entry_size = 4;

    // The file's values 0 to 6 match the enumerators. A 7 must not pass for run_length_24, which
    // only read_os2_fields may choose, so it becomes unknown like anything above it.
    const bool is_known = header.compression >= 0 && Encoding{header.compression} <= Encoding::alpha_bit_fields;
    header.encoding = is_known ? Encoding{header.compression} : Encoding::unknown;
}

void read_os2_fields(ByteCursor fields, Header &header)
{
    constexpr int32_t stand_in_for_negative = 42;
    read_common_fields(fields, header);
    // The encoding is already unknown by now, so this changes only the number that an error
    // message shows.
    if (header.compression < 0)
        header.compression = stand_in_for_negative;
    // OS/2 uses the value 4 for runs of 24-bit pixels, where Windows has JPEG.
    if (header.encoding == Encoding::jpeg)
        header.encoding = Encoding::run_length_24;
}

void read_masks(ByteCursor &words, size_t count, Header &header)
{
    // With a count of 3 the alpha mask stays as it was.
    std::generate_n(header.masks.begin(), count, [&] { return words.le<uint32_t>(); });
}

void read_windows_header(kx_context *ctx, ByteCursor &file, int32_t size, Header &header)
{
    ByteCursor fields = take_fields(ctx, file, size, "premature end in bitmap info header in bmp image");
    read_common_fields(fields, header);
    header.top_down = header.height < 0;
    // Widened first, because the lowest int has no positive counterpart. It saturates to the
    // highest int, which check() then turns down.
    header.height = saturate<int>(std::abs(int64_t{header.height}));

    // These defaults have to be in place before any masks are read, since the file may replace all
    // of them, three or none.
    if (header.bits == 16)
        header.masks = {0x7C00, 0x03E0, 0x001F, 0};
    else if (header.bits == 32)
        header.masks = {0xFF0000, 0xFF00, 0xFF, 0};

    const bool has_alpha_fields = header.encoding == Encoding::alpha_bit_fields;
    const bool has_fields = header.encoding == Encoding::bit_fields || has_alpha_fields;
    // read_common_fields took `fields` by reference, so the cursor now stands just behind the
    // first 40 bytes of the header, where the longer layouts keep their masks.
    if (size > windows_size && header.encoding == Encoding::bit_fields) {
        // A header of 52 bytes has room for three masks after the first 40, one of 56 or more for
        // four.
        read_masks(fields, size >= windows_v3_size ? 4 : 3, header);
    } else if (size == windows_size && has_fields && (header.bits == 16 || header.bits == 32)) {
        // With the 40-byte header the masks come after it, so they are taken from `file`. That
        // also moves the start of the colour table past them.
        read_masks(file, has_alpha_fields ? 4 : 3, header);
        require(ctx, !file.overrun(), "premature end in mask header in bmp image");
    }
}

void read_info_header(kx_context *ctx, ByteCursor &file, Header &header)
{
    constexpr const char *short_core = "premature end in bitmap core header in bmp image";
    // Serves for a missing size field as well, when the kind of header is not known yet.
    const auto size = file.le<int32_t>();
    require(ctx, !file.overrun(), short_core);
    switch (size) {
    case core_size:
        return read_core_fields(take_fields(ctx, file, size, short_core), header);
    case os2_short_size:
    case os2_size:
        return read_os2_fields(take_fields(ctx, file, size, "premature end in bitmap os2 header in bmp image"), header);
    case windows_size:
    case windows_v2_size:
    case windows_v3_size:
    case windows_v4_size:
    case windows_v5_size:
        return read_windows_header(ctx, file, size, header);
    default:
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid header size (%d) in bmp image", size);
    }
}

// Answers false for a depth that does not go with a known encoding, and throws for an unknown
// encoding.
bool depth_suits_encoding(kx_context *ctx, const Header &header)
{
    const int bits = header.bits;
    switch (header.encoding) {
    case Encoding::plain:
        // Accepts 1, 2, 4, 8, 16, 24 and 32. A depth of 0 has no bit set and fails.
        return bits == 24 || (bits <= 32 && std::has_single_bit(static_cast<unsigned>(bits)));
    case Encoding::run_length_4:
        return bits == 4;
    case Encoding::run_length_8:
        return bits == 8;
    case Encoding::run_length_24:
        return bits == 24;
    case Encoding::bit_fields:
    case Encoding::alpha_bit_fields:
        return bits == 16 || bits == 32;
    case Encoding::jpeg:
    case Encoding::png:
        // The embedded file states its own depth.
        return bits == 0;
    case Encoding::unknown:
        break;
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "unsupported compression method (%d) in bmp image", header.compression);
}

void check(kx_context *ctx, const Header &header)
{
    // The lower bound also catches a negative width, which the signed field allows.
    if (std::min(header.width, header.height) < 1 || std::max(header.width, header.height) > max_side)
        kx_throw(ctx, KX_ERROR_GENERIC, "dimensions (%d x %d) out of range in bmp image", header.width, header.height);
    if (!depth_suits_encoding(ctx, header)) {
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid bits per pixel (%d) for compression (%d) in bmp image", header.bits,
                 header.compression);
    }
    constexpr const char *channel_names[] = {"red", "green", "blue", "alpha"};
    for (size_t k = 0; k < header.masks.size(); ++k) {
        // For example, a 16-bit image with the mask 0x1FFFF has a run of 17 ones and is refused.
        if (const int width = mask_width(header.masks[k]); width > header.bits)
            kx_throw(ctx, KX_ERROR_GENERIC, "unsupported %d bit %s mask in bmp image", width, channel_names[k]);
    }
}

} // namespace

int mask_width(uint32_t mask)
{
    // 0x03E0 has 5 zeros at its low end; shifted down it is 0x1F, so the answer is 5. A mask of 0
    // is set apart because it would be shifted by 32, which is undefined.
    return mask ? std::countr_one(mask >> std::countr_zero(mask)) : 0;
}

Header read_header(kx_context *ctx, Bytes data)
{
    ByteCursor file{data};
    const Bytes file_header = file.take(file_header_size);
    require(ctx, !file.overrun(), "premature end in file header in bmp image");
    require(ctx, as_text(file_header).starts_with("BM"), "invalid signature in bmp image");

    // Zeroed, because no info header sets all the fields.
    Header header{};
    read_info_header(ctx, file, header);
    check(ctx, header);

    const size_t stated_offset = load_le<uint32_t>(&file_header[bitmap_offset_position]);
    // What lies between the headers and the stated offset is the colour table: from 54 to 1078
    // there are 1024 bytes, or 256 entries of four. An offset that points back into the headers
    // gives an empty table, and one past the end leaves the bitmap empty.
    header.color_table = file.take(std::clamp(stated_offset, file.position(), data.size()) - file.position());
    header.bitmap = file.rest();
    return header;
}

} // namespace kx::bmp
