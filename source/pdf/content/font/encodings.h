// The tables of glyph names. They hold offsets rather than pointers, so loading the library need not touch them.
#pragma once

#include "kelvo/pdf/encoding.h"
#include "support/utf8.h"

#include <array>
#include <cstdint>
#include <span>

namespace pdf {

/// How many codes a simple font has.
inline constexpr int simple_code_count = 256;

/// How many glyphs of a TrueType font have a name of the standard Macintosh order.
inline constexpr int macintosh_glyph_count = 258;

/// A name of the Adobe Glyph List or of the standard Macintosh order, or none.
struct GlyphName {
    uint32_t offset; ///< Into the list's text; 0 for none.

    /// Null for none.
    const char *text() const;
};

struct NamedCharacter {
    GlyphName name;
    uint16_t unicode;
};

/// A built-in encoding: the glyph name of each code.
using GlyphNameTable = std::array<GlyphName, simple_code_count>;

/// The character for a number that a glyph name spells out. A C0 control character, which text may not hold, and a
/// number past the last character give the replacement rune.
constexpr int character_spelled(long number)
{
    constexpr long first_printable = 0x20;
    return number >= first_printable && number <= long{kx::max_rune} ? static_cast<int>(number)
                                                                     : int{kx::replacement_rune};
}

/// The names of the first glyphs of a TrueType font in the standard Macintosh order, which a 'post' table of format 1
/// implies and one of format 2 refers to by number.
using MacintoshGlyphNames = std::array<GlyphName, macintosh_glyph_count>;

} // namespace pdf

extern const pdf::GlyphNameTable pdf_standard_glyph_names;
extern const pdf::GlyphNameTable pdf_macroman_glyph_names;
extern const pdf::GlyphNameTable pdf_macexpert_glyph_names;
extern const pdf::GlyphNameTable pdf_winansi_glyph_names;
extern const pdf::GlyphNameTable pdf_greek_glyph_names;
extern const pdf::GlyphNameTable pdf_cyrillic_glyph_names;
extern const pdf::MacintoshGlyphNames pdf_macintosh_glyph_names;

/// The names of a character that has several, in byte order; else none.
std::span<const pdf::NamedCharacter> pdf_agl_names_for_unicode(int unicode);
