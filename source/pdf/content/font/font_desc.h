// The record of a loaded PDF font. Its loader fills it in; after that it does not change.
#pragma once

#include "graphics/font/font.h"
#include "graphics/refs.h"
#include "kelvo/pdf/cmap.h"
#include "kelvo/pdf/font.h"
#include "pdf/refs.h"
#include "runtime/vector.h"

#include <array>
#include <span>

namespace pdf {

/// Bits of a FontDescriptor's Flags (ISO 32000-1, Table 123).
namespace font_flag {
inline constexpr int fixed_pitch = 1 << 0;
inline constexpr int serif = 1 << 1;
inline constexpr int symbolic = 1 << 2;
inline constexpr int nonsymbolic = 1 << 5;
inline constexpr int italic = 1 << 6;
inline constexpr int force_bold = 1 << 18;
} // namespace font_flag

/// PDF gives font metrics in these parts of the em.
inline constexpr int glyph_units = 1000;

} // namespace pdf

struct pdf_font_desc : kx_storable {
    size_t size; ///< What the store is charged.
    kx_font *font;

    // From the FontDescriptor.
    int flags; ///< pdf::font_flag bits.
    float italic_angle;
    float ascent = 800;
    float descent = -200;
    float cap_height = 800;
    float x_height = 500;
    float missing_width;

    // From codes to CIDs, and on to glyphs.
    pdf_cmap *encoding;
    /// What pdf::find_one_byte_codes found for the encoding that one_byte_cids_of names, if any, since simple fonts
    /// have only codes of one byte.
    std::array<int, 256> one_byte_cids;
    const pdf_cmap *one_byte_cids_of = nullptr;
    pdf_cmap *to_ttf_cmap; ///< To the Unicode values by which a substitute's glyphs are found; may be null.
    kx::Array<uint16_t> cid_to_gid;

    // From CIDs to Unicode. A font has either, or neither.
    pdf_cmap *to_unicode;
    kx::Array<int> cid_to_ucs;
    /// What pdf::look_up_unicode gives each CID of one byte for which it gives one value, found when the font loads.
    std::array<int, 256> one_byte_unicode;
    std::array<bool, 256> has_one_byte_unicode;

    // Metrics: runs sorted by CID, and the defaults.
    int wmode;
    pdf_hmtx dhmx{0, 0xFFFF, 1000};
    kx::Array<pdf_hmtx> hmtx;
    /// For each CID of one byte, the index of its run in hmtx or -1 for the default: the answers of the search, found
    /// once, since simple fonts look up nothing else. Valid while hmtx holds hmtx_indexed runs.
    std::array<int, 256> hmtx_index;
    int hmtx_indexed = -1;
    pdf_vmtx dvmx{0, 0xFFFF, 0, 880, -1000};
    kx::Array<pdf_vmtx> vmtx;

    bool is_embedded;
    /// The font's own face, or one from the host, could not be had: a built-in face of another kind stands in.
    bool has_stand_in_face;

    bool is_substitute() const { return font->flags & KX_FONT_SUBSTITUTE; }
};

/// The drop slot of descriptors; its address names their kind in the store.
void pdf_free_font_desc(kx_context *ctx, kx_storable *storable);

namespace pdf {

/// What a character stands for: at least one value, written to `values`.
std::span<const int> look_up_unicode(const pdf_font_desc &font, int cid, std::span<int, PDF_CMAP_MAX_VALUES> values);

/// Fills in one_byte_unicode, once the font's ways to Unicode are complete.
void find_one_byte_unicode(pdf_font_desc &font);

} // namespace pdf
