// Loading the glyphs of outline fonts, adapted to what a document asks for. Calls that are not said to take the font's
// FaceLock need it held.
#pragma once

#include "graphics/font/freetype.h"
#include "support/checked.h"

#include FT_GLYPH_H

#include <memory>

namespace kx {

/// FreeType computes in 32 bits on some systems, so its numbers keep to that range on all.
inline FT_Long to_freetype(float value)
{
    return saturate<int32_t>(value);
}

/// `trm` after stretching a glyph to the document's width and slanting it, as far as the font's flags ask for those.
/// Takes the font's FaceLock.
kx_matrix styled_matrix(kx_context *ctx, kx_font &font, int gid, kx_matrix trm);

/// Thickens the loaded glyph of a font that has synthetic bold; `em` is the size of the em in the outline's units.
void embolden_if_synthetic(const kx_font &font, float em);

/// One in FreeType's two fixed-point formats.
inline constexpr float one_26_6 = 1 << 6;
inline constexpr float one_16_16 = 1 << 16;

inline kx_matrix times(kx_matrix m, float factor)
{
    return {m.a * factor, m.b * factor, m.c * factor, m.d * factor, m.e * factor, m.f * factor};
}

inline constexpr char size_failure[] = "freetype setting character size";

/// Sets the size, in 26.6 pixels, and the transform under which glyphs are loaded. The matrix is in FreeType's raw
/// units: 16.16, with a translation in 26.6.
FT_Error set_size_and_transform(FT_Face face, FT_F26Dot6 size, kx_matrix raw);

/// Loads a glyph into the slot of the font's face, or warns. A glyph that failed at the face's size with these flags
/// fails again at once, without another warning.
bool load_glyph(kx_context *ctx, kx_font &font, int gid, FT_Int32 flags);

inline constexpr FT_Int32 load_unhinted = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

struct GlyphDeleter {
    void operator()(FT_Glyph glyph) const { FT_Done_Glyph(glyph); }
};

/// A glyph taken out of its face's slot, which can be read after the lock has been released.
using DetachedGlyph = std::unique_ptr<FT_GlyphRec, GlyphDeleter>;

/// Takes what is in the face's slot; null, with a warning, on failure.
DetachedGlyph detach_glyph(kx_context *ctx, FT_Face face);

/// Warns with `what` and the error's text if there is an error, and answers whether there is.
bool failed(kx_context *ctx, const char *what, FT_Error error);
bool failed(kx_context *ctx, const char *what, int gid, FT_Error error);

/// A glyph's advance in ems from the document's width table, or else from the face. Takes the font's FaceLock.
float measure_advance(kx_context *ctx, kx_font &font, int gid, int wmode);

} // namespace kx
