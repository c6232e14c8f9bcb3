// A glyph's outline as a path.
#include "graphics/font/glyph_loading.h"
#include "graphics/refs.h"
#include "runtime/error.h"

#include FT_OUTLINE_H

namespace {

/// Receives FreeType's segments. Errors must not unwind through FreeType, so each step catches its own, and the first
/// is thrown again once FreeType has returned.
struct PathSink {
    kx_context *ctx;
    kx_path *path;
    kx_matrix matrix;
    // Tells an error of the path apart from one of FreeType's own. It is mutable because the
    // callbacks see the sink as const.
    mutable bool failed = false;

    kx_point transformed(const FT_Vector *point) const
    {
        return kx_transform_point({static_cast<float>(point->x), static_cast<float>(point->y)}, matrix);
    }

    FT_Error add(auto *segment, auto... coordinates) const
    {
        // attempt() answers true when the step threw. A nonzero code makes FreeType stop, so no
        // segments are added after the first error.
        if (!kx::attempt(ctx, [&] { segment(ctx, path, coordinates...); }))
            return FT_Err_Ok;
        failed = true;
        return FT_Err_Out_Of_Memory;
    }
};

int move_to(const FT_Vector *to, void *user)
{
    // The user pointer is the PathSink that decompose() hands to FreeType.
    const auto &sink = *static_cast<PathSink *>(user);
    const kx_point p = sink.transformed(to);
    return sink.add(kx_moveto, p.x, p.y);
}

int line_to(const FT_Vector *to, void *user)
{
    const auto &sink = *static_cast<PathSink *>(user);
    const kx_point p = sink.transformed(to);
    return sink.add(kx_lineto, p.x, p.y);
}

int conic_to(const FT_Vector *control, const FT_Vector *to, void *user)
{
    const auto &sink = *static_cast<PathSink *>(user);
    const kx_point p1 = sink.transformed(control);
    const kx_point p2 = sink.transformed(to);
    return sink.add(kx_quadto, p1.x, p1.y, p2.x, p2.y);
}

int cubic_to(const FT_Vector *first, const FT_Vector *second, const FT_Vector *to, void *user)
{
    const auto &sink = *static_cast<PathSink *>(user);
    const kx_point p1 = sink.transformed(first);
    const kx_point p2 = sink.transformed(second);
    const kx_point p3 = sink.transformed(to);
    return sink.add(kx_curveto, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

// The zeros are shift and delta, so coordinates arrive as the outline stores them.
constexpr FT_Outline_Funcs sink_functions{move_to, line_to, conic_to, cubic_to, 0, 0};

/// The glyph in font units.
kx::DetachedGlyph load_outline(kx_context *ctx, kx_font &font, int gid)
{
    // Held until the glyph is detached, since another load would overwrite the slot.
    const kx::FaceLock lock{font};
    // Ignoring size and transform makes the result independent of what was last set on the face.
    if (!kx::load_glyph(ctx, font, gid, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM))
        return nullptr;
    kx::embolden_if_synthetic(font, static_cast<float>(kx::units_per_em(font.face)));
    return kx::detach_glyph(ctx, font.face);
}

/// Null on failure, unless it throws.
kx_path *decompose(kx_context *ctx, FT_Glyph glyph, kx_matrix matrix)
{
    // The cast below holds for outline glyphs only.
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    kx::Ref path{ctx, kx_new_path(ctx)};
    kx_moveto(ctx, path.get(), matrix.e, matrix.f); // So that a blank glyph has a subpath to close.
    PathSink sink{ctx, path.get(), matrix};
    if (FT_Outline_Decompose(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &sink_functions, &sink)) {
        if (sink.failed)
            kx_rethrow(ctx);
        return nullptr;
    }
    // FreeType has no callback for closing. It draws each contour back to its start, and this
    // closes the last subpath.
    kx_closepath(ctx, path.get());
    return path.release();
}

} // namespace

kx_path *kx_glyph_outline_path(kx_context *ctx, kx_font *font, int gid, kx_matrix trm)
{
    if (!font->face)
        return nullptr;
    const float unit = 1 / static_cast<float>(kx::units_per_em(font->face));
    // Font units become ems before the style and trm apply: at 2048 units per em, 1024 becomes
    // 0.5. styled_matrix() takes the FaceLock itself, so it is called before load_outline() and
    // not under its lock.
    const kx_matrix matrix = kx_concat(kx_scale(unit, unit), kx::styled_matrix(ctx, *font, gid, trm));
    const kx::DetachedGlyph glyph = load_outline(ctx, *font, gid);
    if (!glyph)
        return nullptr;

    kx_path *path = nullptr;
    // Works on the detached copy, without the lock. path stays null if decompose() gives up or its
    // error is contained, and both end in the warning.
    kx::contain(ctx, [&] { path = decompose(ctx, glyph.get(), matrix); });
    if (!path)
        kx_warn(ctx, "freetype cannot decompose outline");
    return path;
}
