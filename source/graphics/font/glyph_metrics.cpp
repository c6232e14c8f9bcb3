// What a font knows about a glyph short of drawing it: its id, name, advance and box. All but the name are cached.
#include "graphics/font/glyph_loading.h"
#include "kelvo/format.h"
#include "runtime/memory.h"

#include FT_OUTLINE_H

#include <cmath>

namespace {

constexpr int codes_per_page = 256;
constexpr int max_cached_advances = 4096;

/// The array in `slot`. If there is none yet, it is allocated, passed to `fill`, and only then shown to other threads.
template <class T>
T *cached_array(kx_context *ctx, std::atomic<T *> &slot, int count, auto fill)
{
    T *cached = slot.load(std::memory_order_acquire);
    if (cached)
        return cached;
    kx::Owned<T> fresh = kx::own(ctx, kx::allocate<T>(ctx, count));
    fill(fresh.get());
    return slot.compare_exchange_strong(cached, fresh.get()) ? fresh.release() : cached;
}

float cached_advance(kx_context *ctx, kx_font &font, int gid)
{
    const int count = std::min(font.glyph_count, max_cached_advances);
    std::atomic<float> *advances = cached_array(
        ctx, font.advances, count, [&](std::atomic<float> *fresh) { std::uninitialized_fill_n(fresh, count, NAN); });
    float advance = advances[gid].load(std::memory_order_relaxed);
    if (std::isnan(advance)) {
        advance = kx::measure_advance(ctx, font, gid, 0);
        advances[gid].store(advance, std::memory_order_relaxed);
    }
    return advance;
}

/// Needs the font's FaceLock held.
kx_rect measure_box(kx_context *ctx, kx_font &font, int gid, kx_matrix style)
{
    // At this size one 26.6 unit of the outline is one font unit.
    const int size = kx::units_per_em(font.face);
    kx::failed(ctx, kx::size_failure, kx::set_size_and_transform(font.face, size, kx::times(style, kx::one_16_16)));
    if (!kx::load_glyph(ctx, font, gid, kx::load_unhinted))
        return kx_empty_rect;

    const auto em = static_cast<float>(size);
    kx::embolden_if_synthetic(font, em);
    FT_BBox box{};
    FT_Outline_Get_CBox(&font.face->glyph->outline, &box);
    return {box.xMin / em, box.yMin / em, box.xMax / em, box.yMax / em};
}

/// Empty when the glyph's own box is not to be had.
kx_rect glyph_box(kx_context *ctx, kx_font &font, int gid)
{
    if (!font.glyph_boxes || gid < 0 || gid >= font.glyph_count)
        return kx_empty_rect;
    kx::GlyphBox &entry = font.glyph_boxes[gid];
    if (entry.known.load(std::memory_order_acquire))
        return entry.box;
    if (!font.face) // A Type 3 glyph is measured when it is recorded.
        return kx_empty_rect;

    const kx_matrix style = kx::styled_matrix(ctx, font, gid, kx_identity);
    const kx::FaceLock lock{font};
    if (!entry.known)
        entry.set(measure_box(ctx, font, gid, style));
    return entry.box;
}

} // namespace

int kx_encode_character(kx_context *ctx, kx_font *font, int unicode)
{
    if (!font->face)
        return unicode;
    if (unicode < 0)
        return 0;
    const int page = unicode / codes_per_page;
    if (page >= std::ssize(font->encoding_pages)) {
        const kx::FaceLock lock{*font};
        return static_cast<int>(FT_Get_Char_Index(font->face, unicode));
    }
    const uint16_t *gids = cached_array(ctx, font->encoding_pages[page], codes_per_page, [&](uint16_t *fresh) {
        const kx::FaceLock lock{*font};
        for (int i = 0; i < codes_per_page; ++i)
            fresh[i] = static_cast<uint16_t>(FT_Get_Char_Index(font->face, page * codes_per_page + i));
    });
    return gids[unicode % codes_per_page];
}

void kx_get_glyph_name(kx_context *ctx, kx_font *font, int gid, char *name, int size)
{
    if (size <= 0)
        return;
    if (font->face && FT_HAS_GLYPH_NAMES(font->face)) {
        const kx::FaceLock lock{*font};
        kx::failed(ctx, "freetype get glyph name ", gid, FT_Get_Glyph_Name(font->face, gid, name, size));
    } else {
        kx_snprintf(name, size, "%d", gid);
    }
}

float kx_advance_glyph(kx_context *ctx, kx_font *font, int gid, int wmode)
{
    const bool exists = gid >= 0 && gid < font->glyph_count;
    if (font->type3)
        return exists ? font->type3->widths[gid] : 0;
    if (exists && gid < max_cached_advances && wmode == 0 && !font->width_table)
        return cached_advance(ctx, *font, gid);
    return kx::measure_advance(ctx, *font, gid, wmode);
}

kx_rect kx_bound_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm)
{
    const kx_rect box = glyph_box(ctx, *font, gid);
    return kx_transform_rect(kx_is_empty_rect(box) ? font->bbox : box, trm);
}
