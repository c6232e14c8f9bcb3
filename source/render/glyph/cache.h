// The glyph cache, which a context shares with its clones under KX_LOCK_GLYPH_CACHE.
#pragma once

#include "kelvo/glyph.h"
#include "kelvo/path.h"
#include "render/refs.h"

#include <span>

struct kx_glyph_cache;

void kx_new_glyph_cache_context(kx_context *ctx);
kx_glyph_cache *kx_keep_glyph_cache_context(kx_context *ctx);
void kx_drop_glyph_cache_context(kx_context *ctx);

/// A reference to a glyph at the anti-aliasing level `aa`, or null when it is to be drawn from its outline. `trm` is
/// adjusted as by kx_subpixel_adjust, and the glyph's origin is the floor of its translation. A coloured Type 3 glyph
/// comes in the space `model`, and one too large for the cache is cut to `scissor`.
kx_glyph *kx_render_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix &trm, kx_colorspace *model,
                          kx_irect scissor, int aa);

/// Evicts the glyphs of Type 3 fonts, whose glyph procedures may hold on to their document's objects.
void kx_purge_type3_glyphs(kx_context *ctx);

/// Evicts the glyphs of fonts that nothing but the cache holds any longer, as a dropped document leaves its own.
/// Glyphs of fonts that other documents still use, through fonts made from the same file, stay.
void kx_purge_unheld_glyphs(kx_context *ctx);

namespace kx {

/// One glyph of a run for kx_render_glyphs.
struct GlyphRequest {
    int gid;
    kx_matrix trm;       ///< Adjusted as by kx_render_glyph.
    Ref<kx_glyph> glyph; ///< Filled in, or null as from kx_render_glyph.
};

/// The most glyphs that kx_render_glyphs looks up under one hold of the lock.
constexpr size_t glyph_run_limit = 64;

} // namespace kx

/// kx_render_glyph for a run of glyphs of one font, looked up under one hold of the cache's lock: text would otherwise
/// take it once for every glyph, and threads that draw at once would queue for it.
void kx_render_glyphs(kx_context *ctx, kx_font *font, std::span<kx::GlyphRequest> run, kx_colorspace *model,
                      kx_irect scissor, int aa);

/// The same for a glyph stroked by a pen that `ctm` scales. Dashed strokes give null; Type 3 glyphs are filled.
kx_glyph *kx_render_stroked_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix &trm, kx_matrix ctm,
                                  const kx_stroke_state &stroke, kx_irect scissor, int aa);
