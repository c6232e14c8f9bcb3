// The glyphs of a CID-keyed CFF font inside an OpenType file. FreeType finds a bare CID-keyed font's glyphs by CID
// itself, but takes glyph ids as they come in an OpenType file; there the charset of the CFF data has to turn the CIDs
// into glyph ids (ISO 32000-1, 9.7.4.2; Adobe Technical Note 5176).
#include "graphics/font/freetype.h"
#include "pdf/content/font/loaders.h"
#include "support/cursor.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace {

/// Where the top dictionary puts the parts that matter here; 0 for absent.
struct TopDict {
    bool is_cid_keyed = false;
    // Like char_strings, counted from the start of the CFF data.
    uint32_t charset = 0;
    uint32_t char_strings = 0;
};

constexpr int escape_operator = 12;
constexpr int ros_operator = 30; // After the escape.
constexpr int charset_operator = 15;
constexpr int char_strings_operator = 17;

/// The items of an INDEX, which the cursor passes over.
class Index {
public:
    // Moves the caller's cursor past the INDEX, so that two built in a row from one cursor read
    // two that adjoin. An empty INDEX is its count alone, with no offset size or offsets.
    explicit Index(kx::ByteCursor &cursor)
    {
        count_ = cursor.be<uint16_t>();
        if (count_ == 0)
            return;
        offset_size_ = cursor.byte();
        offsets_ = kx::ByteCursor{cursor.take(uint64_t{count_ + 1u} * offset_size_)};
        // There is one offset more than there are items, and the last one marks the end of the
        // data. Offsets count from 1, so an end of 11 means 10 bytes. offset() needs offset_size_
        // and offsets_, which must be set by now.
        const uint32_t end = offset(count_);
        data_ = kx::ByteCursor{cursor.take(end >= 1 ? end - 1 : 0)};
    }

    uint16_t count() const { return count_; }

    // `index` must be below count(). Offsets 1 and 5 give the four bytes from position 0; a zero
    // or descending offset gives an empty item.
    kx::Bytes item(uint16_t index) const
    {
        const uint32_t start = offset(index);
        const uint32_t end = offset(index + 1);
        kx::ByteCursor data = data_;
        if (start < 1 || end < start)
            return {};
        data.seek(start - 1);
        return data.take(end - start);
    }

    bool overrun() const { return offsets_.overrun() || data_.overrun() || offset_size_ > 4; }

private:
    uint32_t offset(uint32_t index) const
    {
        kx::ByteCursor cursor = offsets_;
        cursor.seek(uint64_t{index} * offset_size_);
        uint32_t value = 0;
        for (int i = 0; i < offset_size_ && i < 4; ++i)
            value = value << 8 | cursor.byte();
        return value;
    }

    uint16_t count_ = 0;
    uint8_t offset_size_ = 0;
    kx::ByteCursor offsets_;
    kx::ByteCursor data_;
};

/// Reads the operators of a DICT, keeping only the last integer operand before each.
TopDict read_top_dict(kx::Bytes bytes)
{
    // Equal to ros_operator, but that one is compared only with the byte after an escape, so the
    // two do not clash.
    constexpr int real_number = 30;
    TopDict top;
    kx::ByteCursor cursor{bytes};
    int64_t operand = 0;
    while (!cursor.at_end()) {
        const int b0 = cursor.byte();
        if (b0 >= 32 && b0 <= 246) {
            operand = b0 - 139;
        } else if (b0 >= 247 && b0 <= 250) {
            // The two-byte forms carry on where the single byte stops at 107: 247 with 0 gives
            // 108, and 250 with 255 gives 1131. The next branch mirrors this from -108 down to
            // -1131.
            operand = (b0 - 247) * 256 + cursor.byte() + 108;
        } else if (b0 >= 251 && b0 <= 254) {
            operand = -(b0 - 251) * 256 - cursor.byte() - 108;
        } else if (b0 == 28) {
            operand = cursor.be<int16_t>();
        } else if (b0 == 29) {
            operand = cursor.be<int32_t>();
        } else if (b0 == real_number) {
            // A real number is packed in half bytes and ends at the first that is 0xF. It is read
            // only to get past it.
            for (int nibbles = cursor.byte(); (nibbles & 0x0F) != 0x0F && (nibbles & 0xF0) != 0xF0 && !cursor.at_end();)
                nibbles = cursor.byte();
            operand = 0;
        } else if (b0 == escape_operator) {
            // Consumes the second byte of every escaped operator, which would otherwise be taken
            // for an operand or operator. The |= keeps a later escape from clearing the flag.
            top.is_cid_keyed |= cursor.byte() == ros_operator;
        } else if (b0 == charset_operator) {
            top.charset = operand > 0 ? static_cast<uint32_t>(operand) : 0;
        } else if (b0 == char_strings_operator) {
            top.char_strings = operand > 0 ? static_cast<uint32_t>(operand) : 0;
        }
    }
    return top;
}

/// Gives each glyph after the first its CID, from a charset of any of the three formats.
void read_charset(kx::ByteCursor cursor, uint32_t glyph_count, auto give)
{
    const uint8_t format = cursor.byte();
    if (format == 0) {
        // Starts at 1 because a charset leaves out glyph 0, which is .notdef.
        for (uint32_t glyph = 1; glyph < glyph_count && !cursor.overrun(); ++glyph)
            give(glyph, cursor.be<uint16_t>());
        return;
    }
    if (format != 1 && format != 2)
        return;
    for (uint32_t glyph = 1; glyph < glyph_count && !cursor.overrun();) {
        const uint32_t first = cursor.be<uint16_t>();
        // Formats 1 and 2 differ only in the width of this number, which counts the glyphs after
        // the first: 100 with 3 left gives CIDs 100 to 103 to four glyphs in a row.
        const uint32_t left = format == 1 ? cursor.byte() : cursor.be<uint16_t>();
        for (uint32_t k = 0; k <= left && glyph < glyph_count; ++k)
            give(glyph++, first + k);
    }
}

} // namespace

bool pdf::map_cids_through_cff_charset(kx_context *ctx, kx::Bytes cff, kx::Array<uint16_t> &cid_to_gid)
{
    kx::ByteCursor cursor{cff};
    // Skips the version. The header states its own size, and the name INDEX begins after it.
    cursor.skip(2);
    const uint8_t header_size = cursor.byte();
    cursor.seek(header_size);
    const Index names{cursor};
    const Index top_dicts{cursor};
    if (names.overrun() || top_dicts.overrun() || top_dicts.count() == 0)
        return false;
    const TopDict top = read_top_dict(top_dicts.item(0));
    if (!top.is_cid_keyed || top.charset == 0 || top.char_strings == 0)
        return false;

    kx::ByteCursor at_char_strings{cff};
    at_char_strings.seek(top.char_strings);
    // Needed only for its count, which is the number of glyphs; the charset itself does not tell
    // where it ends.
    const Index char_strings{at_char_strings};
    if (char_strings.overrun() || char_strings.count() == 0)
        return false;

    kx::ByteCursor at_charset{cff};
    at_charset.seek(top.charset);
    uint32_t last_cid = 0;
    // The first of two walks finds the size of the map. read_charset takes the cursor by value, so
    // the second walk sees the same CIDs and none lies past the end.
    read_charset(at_charset, char_strings.count(), [&](uint32_t, uint32_t cid) { last_cid = std::max(last_cid, cid); });
    cid_to_gid.resize(ctx, last_cid + 1);
    std::ranges::fill(cid_to_gid, uint16_t{0});
    read_charset(at_charset, char_strings.count(), [&](uint32_t glyph, uint32_t cid) {
        // Zero stands for a CID without a glyph, so where several glyphs claim one CID, the first
        // keeps it.
        if (cid_to_gid[cid] == 0)
            cid_to_gid[cid] = static_cast<uint16_t>(glyph);
    });
    return true;
}

void pdf::map_cids_of_open_type_cff(kx_context *ctx, pdf_font_desc &desc)
{
    const FT_Face face = desc.font->face;
    FT_ULong length = 0;
    {
        const kx::FaceLock lock{*desc.font};
        // With no buffer and a length of 0, FreeType only reports the length of the table; the
        // second call below copies it.
        if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &length) != 0 || length == 0)
            return;
    }
    kx::Vector<uint8_t> table{ctx};
    table.resize_for_overwrite(length);
    {
        const kx::FaceLock lock{*desc.font};
        if (FT_Load_Sfnt_Table(face, TTAG_CFF, 0, table.data(), &length) != 0)
            return;
    }
    if (map_cids_through_cff_charset(ctx, {table.data(), table.size()}, desc.cid_to_gid))
        desc.size += desc.cid_to_gid.size() * sizeof(uint16_t);
}
