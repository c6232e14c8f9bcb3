/*
 * Adapts FreeType's glyph loading to a document's widths, synthetic styles and memory limits. A
 * caller builds a style matrix, sets it on the face with a size, loads a glyph into the face's
 * slot, thickens it there and may detach it. The steps that use the slot, size and transform need
 * one unbroken hold of the FaceLock, while the width functions take it themselves.
 */
#include "graphics/font/glyph_loading.h"

#include FT_ADVANCES_H
#include FT_OUTLINE_H

namespace kx {
namespace {

constexpr float synthetic_slant = 0.36397f; // The tangent of 20 degrees.
constexpr float synthetic_weight = 0.02f;   // In ems.
constexpr float table_units_per_em = 1000;
constexpr FT_UInt points_per_inch = 72;

float table_width(kx_font &font, int gid)
{
    const FaceLock lock{font};
    // Ids outside the table, negative ones included, get the default width.
    return static_cast<float>(gid >= 0 && gid < font.width_count ? font.width_table[gid] : font.default_width);
}

/// In font units.
float face_advance(kx_context *ctx, kx_font &font, int gid, int wmode)
{
    const FT_Int32 layout = wmode ? FT_LOAD_VERTICAL_LAYOUT : 0;
    const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM | layout;
    const FaceLock lock{font};
    FT_Fixed advance = 0;
    const SpareMemory spare; // Getting the advance may load the glyph.
    const FT_Error error = FT_Get_Advance(font.face, gid, flags, &advance);
    spare.throw_if_short(ctx, "freetype getting character advance");
    if (failed(ctx, "freetype getting character advance", error))
        return 0;
    return static_cast<float>(advance);
}

} // namespace

bool failed(kx_context *ctx, const char *what, FT_Error error)
{
    // took_refusal() is asked only after an out-of-memory code. If it answers no, the error is a
    // mere warning like the rest.
    if (error == FT_Err_Out_Of_Memory && took_refusal())
        kx_throw(ctx, KX_ERROR_MEMORY, "%s: %s", what, ft_error_string(error));
    if (error)
        kx_warn(ctx, "%s: %s", what, ft_error_string(error));
    return error;
}

bool failed(kx_context *ctx, const char *what, int gid, FT_Error error)
{
    if (error == FT_Err_Out_Of_Memory && took_refusal())
        kx_throw(ctx, KX_ERROR_MEMORY, "%s(gid %d): %s", what, gid, ft_error_string(error));
    if (error)
        kx_warn(ctx, "%s(gid %d): %s", what, gid, ft_error_string(error));
    return error;
}

float measure_advance(kx_context *ctx, kx_font &font, int gid, int wmode)
{
    // A width table wins over the face, and wmode is then ignored. A table width of 500 gives 0.5,
    // as does a face advance of 1024 at 2048 units per em.
    if (font.width_table)
        return table_width(font, gid) / table_units_per_em;
    return face_advance(ctx, font, gid, wmode) / static_cast<float>(units_per_em(font.face));
}

kx_matrix styled_matrix(kx_context *ctx, kx_font &font, int gid, kx_matrix trm)
{
    if ((font.flags & KX_FONT_STRETCH) && font.width_table) {
        const float em = static_cast<float>(units_per_em(font.face));
        // Brings the face's advance to thousandths of an em, like the table: 1024 units at 2048
        // per em is 500, and a wanted width of 600 then stretches by 1.2.
        const float own_width = face_advance(ctx, font, gid, 0) * table_units_per_em / em;
        const float wanted_width = table_width(font, gid);
        // A zero width would divide by zero or flatten the glyph to nothing.
        if (own_width > 0 && wanted_width > 0)
            trm = kx_pre_scale(trm, wanted_width / own_width, 1);
    }
    return font.flags & KX_FONT_SYNTHETIC_OBLIQUE ? kx_pre_shear(trm, synthetic_slant, 0) : trm;
}

void embolden_if_synthetic(const kx_font &font, float em)
{
    if (!(font.flags & KX_FONT_SYNTHETIC_BOLD))
        return;
    const float strength = em * synthetic_weight;
    FT_Outline *outline = &font.face->glyph->outline;
    FT_Outline_Embolden(outline, to_freetype(strength));
    // FreeType emboldens towards the right and top, so half the strength is taken back to keep the
    // glyph centred: an em of 1000 gives a strength of 20 and a shift of -10.
    FT_Outline_Translate(outline, to_freetype(-strength / 2), to_freetype(-strength / 2));
}

FT_Error set_size_and_transform(FT_Face face, FT_F26Dot6 size, kx_matrix raw)
{
    // FT_Matrix is laid out row by row, so c comes before b.
    FT_Matrix matrix{to_freetype(raw.a), to_freetype(raw.c), to_freetype(raw.b), to_freetype(raw.d)};
    FT_Vector translation{to_freetype(raw.e), to_freetype(raw.f)};
    FT_Set_Transform(face, &matrix, &translation);
    return FT_Set_Char_Size(face, size, size, points_per_inch, points_per_inch);
}

bool load_glyph(kx_context *ctx, kx_font &font, int gid, FT_Int32 flags)
{
    FT_Face face = font.face;
    const bool scaled = !(flags & FT_LOAD_NO_SCALE);
    // An unscaled load does not depend on the size, so its scales are noted as 0 and one failure
    // counts at every size.
    const FailedGlyphLoads::Load load{gid, flags, scaled ? face->size->metrics.x_scale : 0,
                                      scaled ? face->size->metrics.y_scale : 0};
    if (font.failed_loads.contains(load))
        return false;
    const SpareMemory spare;
    const FT_Error error = FT_Load_Glyph(face, gid, flags);
    spare.throw_if_short(ctx, "freetype load glyph");
    if (!failed(ctx, "freetype load glyph ", gid, error))
        return true;
    // Running short of memory says nothing of the glyph.
    if (error != FT_Err_Out_Of_Memory)
        font.failed_loads.add(load);
    return false;
}

DetachedGlyph detach_glyph(kx_context *ctx, FT_Face face)
{
    face->glyph->advance = {}; // It is not needed, and a very long one would be refused.
    FT_Glyph glyph = nullptr;
    return DetachedGlyph{failed(ctx, "FT_Get_Glyph", FT_Get_Glyph(face->glyph, &glyph)) ? nullptr : glyph};
}

} // namespace kx
