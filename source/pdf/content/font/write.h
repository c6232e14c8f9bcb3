// The parts of an embedded composite font that are worked out from its glyphs.
#pragma once

#include "kelvo/font.h"
#include "kelvo/pdf/types.h"

#include <array>
#include <span>

namespace pdf {

/// The glyph of each code of a simple font, 0 for none.
using SimpleGlyphs = std::array<int, 256>;

/// The glyphs that the codes show when `font` is written as a simple font with a pdf_simple_encoding.
SimpleGlyphs simple_font_glyphs(kx_context *ctx, kx_font *font, int encoding);

/// Appends the widths of consecutive CIDs from 0 to a W array.
void push_cid_widths(kx_context *ctx, pdf_obj *array, std::span<const int> widths);

/// A glyph that stands for several characters, such as a ligature.
struct GlyphCharacters {
    int glyph;
    std::span<const char32_t> characters;
};

/// Appends the text of a ToUnicode CMap, given each glyph's character or 0, and the glyphs that stand for several
/// (whose character is 0). Answers false if there is nothing to map.
bool append_to_unicode_cmap(kx_context *ctx, kx_buffer *text, std::span<const char32_t> characters,
                            std::span<const GlyphCharacters> several = {});

} // namespace pdf
