// Filled and stroked glyphs of outline fonts, rendered by FreeType.
#include "graphics/font/glyph_loading.h"
#include "graphics/font/outline_cache.h"
#include "kelvo/glyph.h"
#include "kelvo/pixmap.h"

#include FT_STROKER_H

using kx::DetachedGlyph;
using kx::failed;
using kx::one_16_16;
using kx::one_26_6;

namespace {

FT_Render_Mode render_mode(int aa)
{
    return aa > 0 ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
}

/// Runs one of FreeType's calls that replace a glyph and leave it alone when they fail.
FT_Error replace(DetachedGlyph &glyph, auto call)
{
    FT_Glyph replacement = glyph.get();
    const FT_Error error = call(&replacement);
    if (!error && replacement != glyph.get())
        glyph.reset(replacement);
    return error;
}

/// FreeType rounds an outline to 1/64 pixel before it transforms it. So glyphs are loaded very large, where that loses
/// little, and scaled down by the transform.
FT_Error set_up_unhinted(FT_Face face, kx_matrix trm)
{
    constexpr float pixels_per_em = one_16_16 / one_26_6;
    return kx::set_size_and_transform(face, kx::to_freetype(pixels_per_em * one_26_6), kx::times(trm, one_26_6));
}

bool load_smooth(kx_context *ctx, kx_font &font, int gid, kx_matrix trm)
{
    failed(ctx, kx::size_failure, set_up_unhinted(font.face, trm));
    return kx::load_glyph(ctx, font, gid, kx::load_unhinted);
}

/// Hints work only at the real size and on the pixel grid, so the transform neither scales nor translates.
bool load_hinted(kx_context *ctx, kx_font &font, int gid, kx_matrix trm)
{
    const float size = kx_matrix_expansion(trm);
    if (!(size > 0))
        return false;
    const kx_matrix unit{trm.a / size, trm.b / size, trm.c / size, trm.d / size, 0, 0};
    failed(ctx, kx::size_failure,
           kx::set_size_and_transform(font.face, kx::to_freetype(size * one_26_6), kx::times(unit, one_16_16)));
    return kx::load_glyph(ctx, font, gid, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) ||
           kx::load_glyph(ctx, font, gid, kx::load_unhinted);
}

/// Below this many pixels to the em, glyphs are rendered at several positions within a pixel.
constexpr float max_subpixel_size = 48;

/// Whether a glyph may be rendered from an outline loaded for another position within a pixel: moving the loaded
/// outline is what loading it under the translation does. Emboldening is left out, since it is not moved with it.
bool renders_from_kept_outline(const kx_font &font, kx_matrix trm, int aa)
{
    return aa > 0 && !(font.flags & KX_FONT_SYNTHETIC_BOLD) && kx_matrix_expansion(trm) < max_subpixel_size;
}

/// A glyph under the transform of a load, without its translation, as the outline cache knows it.
kx::OutlineKey outline_key(int gid, kx_matrix styled)
{
    const kx_matrix raw = kx::times(styled, one_26_6);
    return {gid, {kx::to_freetype(raw.a), kx::to_freetype(raw.b), kx::to_freetype(raw.c), kx::to_freetype(raw.d)}};
}

/// Loads the outline of a glyph under `styled` without its translation, and answers it with a copy for the cache.
/// Null when the glyph does not load as an outline. Needs the font's FaceLock held.
std::pair<DetachedGlyph, DetachedGlyph> load_outline_to_keep(kx_context *ctx, kx_font &font, int gid, kx_matrix styled)
{
    styled.e = styled.f = 0;
    if (!load_smooth(ctx, font, gid, styled))
        return {};
    DetachedGlyph outline = kx::detach_glyph(ctx, font.face);
    FT_Glyph copy = nullptr;
    if (!outline || outline->format != FT_GLYPH_FORMAT_OUTLINE || FT_Glyph_Copy(outline.get(), &copy))
        return {};
    return {DetachedGlyph{copy}, std::move(outline)};
}

/// Turns an outline into a bitmap. Only loading a glyph uses the face, and so needs its lock: the outline here
/// is the caller's own copy, and FreeType's scan converters keep their working state on the caller's stack, so threads
/// render their glyphs side by side.
DetachedGlyph render_outline(kx_context *ctx, DetachedGlyph outline, int gid, int aa)
{
    const auto render = [&](FT_Glyph *glyph) { return FT_Glyph_To_Bitmap(glyph, render_mode(aa), nullptr, false); };
    if (!outline || failed(ctx, "freetype render glyph ", gid, replace(outline, render)))
        return nullptr;
    return outline;
}

DetachedGlyph render_moved(kx_context *ctx, DetachedGlyph outline, kx_matrix styled, int gid, int aa)
{
    FT_Vector translation{kx::to_freetype(styled.e * one_26_6), kx::to_freetype(styled.f * one_26_6)};
    FT_Glyph_Transform(outline.get(), nullptr, &translation);
    return render_outline(ctx, std::move(outline), gid, aa);
}

/// The outline of a glyph under `styled` without its translation, kept or else loaded and kept; null when the glyph
/// does not load as an outline. The outlines are kept with the font's glyph twin, whose outlines are the same: fonts
/// that each thread makes from one file load each outline once between them.
DetachedGlyph kept_outline(kx_context *ctx, kx_font &font, int gid, kx_matrix styled)
{
    // Finding the twin takes the library lock, which glyphs do not wait for; the glyph cache finds it first.
    kx_font *known_twin = font.glyph_twin.load(std::memory_order_acquire);
    kx::OutlineCache &cache = kx::outline_cache(ctx, known_twin ? *known_twin : font);
    const kx::OutlineKey key = outline_key(gid, styled);
    if (DetachedGlyph copy = cache.copy(key))
        return copy;
    DetachedGlyph kept, to_keep;
    {
        const kx::FaceLock lock{font};
        std::tie(kept, to_keep) = load_outline_to_keep(ctx, font, gid, styled);
    }
    if (kept)
        cache.keep(key, std::move(to_keep));
    return kept;
}

DetachedGlyph render_filled(kx_context *ctx, kx_font &font, int gid, kx_matrix trm, int aa)
{
    if (!font.face)
        return nullptr;
    const kx_matrix styled = kx::styled_matrix(ctx, font, gid, trm);
    if (renders_from_kept_outline(font, trm, aa)) {
        if (DetachedGlyph kept = kept_outline(ctx, font, gid, styled))
            return render_moved(ctx, std::move(kept), styled, gid, aa);
    }
    DetachedGlyph loaded;
    {
        const kx::FaceLock lock{font};
        if (!(aa > 0 ? load_smooth : load_hinted)(ctx, font, gid, styled))
            return nullptr;
        kx::embolden_if_synthetic(font, kx_matrix_expansion(trm) * one_26_6);
        loaded = kx::detach_glyph(ctx, font.face);
    }
    return render_outline(ctx, std::move(loaded), gid, aa);
}

FT_Stroker_LineCap freetype_cap(kx_linecap cap)
{
    switch (cap) {
    case KX_LINECAP_ROUND:
        return FT_STROKER_LINECAP_ROUND;
    case KX_LINECAP_SQUARE:
        return FT_STROKER_LINECAP_SQUARE;
    default:
        return FT_STROKER_LINECAP_BUTT;
    }
}

FT_Stroker_LineJoin freetype_join(kx_linejoin join)
{
    switch (join) {
    case KX_LINEJOIN_MITER:
        return FT_STROKER_LINEJOIN_MITER_FIXED;
    case KX_LINEJOIN_ROUND:
        return FT_STROKER_LINEJOIN_ROUND;
    case KX_LINEJOIN_BEVEL:
        return FT_STROKER_LINEJOIN_BEVEL;
    default:
        return FT_STROKER_LINEJOIN_MITER_VARIABLE;
    }
}

bool stroke_outline(kx_context *ctx, DetachedGlyph &glyph, const kx_stroke_state &stroke, kx_matrix ctm)
{
    FT_Stroker stroker = nullptr;
    if (failed(ctx, "FT_Stroker_New", FT_Stroker_New(glyph->library, &stroker)))
        return false;
    const kx::Defer release{[&] { FT_Stroker_Done(stroker); }};

    const float radius = stroke.line_width * kx_matrix_expansion(ctm) * one_26_6 / 2;
    FT_Stroker_Set(stroker, kx::to_freetype(radius), freetype_cap(stroke.start_cap), freetype_join(stroke.line_join),
                   kx::to_freetype(stroke.miter_limit * one_16_16));
    const auto widen = [&](FT_Glyph *outline) { return FT_Glyph_Stroke(outline, stroker, false); };
    return !failed(ctx, "FT_Glyph_Stroke", replace(glyph, widen));
}

DetachedGlyph render_stroked(kx_context *ctx, kx_font &font, int gid, kx_matrix trm, kx_matrix ctm,
                             const kx_stroke_state &stroke, int aa)
{
    if (!font.face)
        return nullptr;
    const kx_matrix styled = kx::styled_matrix(ctx, font, gid, trm);
    const kx::FaceLock lock{font};
    if (failed(ctx, "FT_Set_Char_Size", set_up_unhinted(font.face, styled)) ||
        !kx::load_glyph(ctx, font, gid, kx::load_unhinted))
        return nullptr;

    DetachedGlyph glyph = kx::detach_glyph(ctx, font.face);
    if (!glyph || !stroke_outline(ctx, glyph, stroke, ctm))
        return nullptr;
    const auto render = [&](FT_Glyph *outline) { return FT_Glyph_To_Bitmap(outline, render_mode(aa), nullptr, false); };
    if (failed(ctx, "FT_Glyph_To_Bitmap", replace(glyph, render)))
        return nullptr;
    return glyph;
}

template <class Result>
using FromRows = Result *(kx_context *ctx, int x, int y, int w, int h, const unsigned char *first_row, int stride);

/// Copies a rendered glyph. FreeType's y axis points up and its rows run down, so they are read backwards.
template <class Result>
Result *copy_bitmap(kx_context *ctx, const DetachedGlyph &glyph, FromRows<Result> *from_8bpp,
                    FromRows<Result> *from_1bpp)
{
    if (!glyph)
        return nullptr;
    const auto &rendered = *reinterpret_cast<FT_BitmapGlyph>(glyph.get());
    const FT_Bitmap &bitmap = rendered.bitmap;
    // A font that has only bitmaps delivers them in whatever form it stores.
    const bool is_mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if ((!is_mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) || bitmap.pitch < 0) {
        kx_warn(ctx, "unsupported glyph bitmap format");
        return nullptr;
    }

    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    const unsigned char *last_row = bitmap.buffer + ptrdiff_t{std::max(height - 1, 0)} * bitmap.pitch;
    return (is_mono ? from_1bpp : from_8bpp)(ctx, rendered.left, rendered.top - height, width, height, last_row,
                                             -bitmap.pitch);
}

} // namespace

kx_pixmap *kx_render_freetype_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, int aa)
{
    return copy_bitmap(ctx, render_filled(ctx, *font, gid, trm, aa), kx_new_pixmap_from_8bpp_data,
                       kx_new_pixmap_from_1bpp_data);
}

kx_glyph *kx_render_freetype_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, int aa)
{
    return copy_bitmap(ctx, render_filled(ctx, *font, gid, trm, aa), kx_new_glyph_from_8bpp_data,
                       kx_new_glyph_from_1bpp_data);
}

kx_glyph *kx_render_freetype_stroked_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, kx_matrix ctm,
                                           const kx_stroke_state *stroke, int aa)
{
    return copy_bitmap(ctx, render_stroked(ctx, *font, gid, trm, ctm, *stroke, aa), kx_new_glyph_from_8bpp_data,
                       kx_new_glyph_from_1bpp_data);
}
