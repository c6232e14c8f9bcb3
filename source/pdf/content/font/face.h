// What PDF fonts ask of a FreeType face.
#pragma once

#include "graphics/font/freetype.h"

#include <string_view>

namespace pdf {

enum class FaceKind {
    other,
    type1, ///< With CFF and CID-keyed fonts.
    truetype,
};

/// FreeType's name for the format of a face's file.
std::string_view face_format(FT_Face face);

/// The units to the em, or what TrueType fonts usually have when a broken font gives 0.
int face_units(FT_Face face);

/// A length in the face's units as thousandths of the em.
float to_glyph_units(FT_Face face, int length);

// The look-ups answer 0 for no glyph. They need KX_LOCK_LIBRARY to be held.

/// Through the current charmap, also in the private area where symbol fonts keep their codes.
int glyph_by_code(FT_Face face, int code);

/// The same, with a stand-in for the one character that CJK fonts often lack.
int glyph_by_unicode(FT_Face face, int unicode);

} // namespace pdf

/// By the name itself, or by another name of its character.
int pdf_glyph_by_name(FT_Face face, const char *name);

pdf::FaceKind pdf_face_kind(FT_Face face);
