// What PDF fonts ask of a FreeType face.
#pragma once

#include "graphics/font/freetype.h"
#include "runtime/vector.h"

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

// The look-ups answer 0 for no glyph. They need the font's kx::FaceLock to be held.

/// Through the current charmap, also in the private area where symbol fonts keep their codes.
int glyph_by_code(FT_Face face, int code);

/// The same, with a stand-in for the one character that CJK fonts often lack.
int glyph_by_unicode(FT_Face face, int unicode);

/// Finds glyphs of one face by name as FT_Get_Name_Index does (the first glyph of that name), for a caller with many
/// names to look up: FreeType goes through all the glyph names of the face for each, this reads them once. Make it
/// without the font's kx::FaceLock, since it allocates, and look names up under the lock.
class GlyphNameIndex : kx::Pinned {
public:
    GlyphNameIndex(kx_context *ctx, FT_Face face);

    FT_Face face() const { return face_; }

    /// Reads the names of the face at the first call.
    int find(const char *name);

private:
    void fill();
    bool reads_the_same_names() const;

    kx_context *ctx_;
    FT_Face face_;
    kx::Vector<uint64_t> entries_; ///< Hash of a name above its glyph, in order.
    bool filled_ = false;
    bool indexed_ = false; ///< Else FreeType looks names up.
};

} // namespace pdf

/// By the name itself, or by another name of its character.
int pdf_glyph_by_name(FT_Face face, const char *name);
int pdf_glyph_by_name(pdf::GlyphNameIndex &index, const char *name);

pdf::FaceKind pdf_face_kind(FT_Face face);
