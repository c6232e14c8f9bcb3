/* Rendered glyphs, and the cache of them that a context shares with its clones. */
#ifndef KELVO_GLYPH_H
#define KELVO_GLYPH_H

#include "kelvo/font.h"
#include "kelvo/geometry.h"
#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* The coverage of one glyph at one size and position, held as a pixmap or as runs. It is counted and never changes. */
typedef struct kx_glyph kx_glyph;

/*
 * Copies h rows of w coverage values, bytes or bits (most significant first), into a new glyph whose top-left pixel
 * lies at (x, y) from its origin. The rows are `span` bytes apart, which may be negative. Throws for a negative or
 * oversized width or height.
 */
KX_API kx_glyph *kx_new_glyph_from_8bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                             int span);
KX_API kx_glyph *kx_new_glyph_from_1bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                             int span);

/* A new glyph of a pixmap, coloured or not; NULL for NULL. Takes over the caller's reference, even when it throws. */
KX_API kx_glyph *kx_new_glyph_from_pixmap(kx_context *ctx, kx_pixmap *pix);

/* Take and give back a reference. Both accept NULL. */
KX_API kx_glyph *kx_keep_glyph(kx_context *ctx, kx_glyph *glyph);
KX_API void kx_drop_glyph(kx_context *ctx, kx_glyph *glyph);

/* The pixels that a glyph spans, counted from its origin. */
KX_API kx_irect kx_glyph_bbox(kx_context *ctx, const kx_glyph *glyph);
KX_API kx_irect kx_glyph_bbox_no_ctx(const kx_glyph *glyph);
KX_API int kx_glyph_width(kx_context *ctx, const kx_glyph *glyph);
KX_API int kx_glyph_height(kx_context *ctx, const kx_glyph *glyph);

/*
 * Rounds the translation of *ctm to the positions at which glyphs are rendered: quarter pixels for small text, halves
 * from 24 pixels to the em and whole pixels from 48. *subpix_ctm receives *ctm with only the fractions of that
 * translation, and *qe and *qf receive those in 256ths. Returns the matrix's expansion.
 */
KX_API float kx_subpixel_adjust(kx_context *ctx, kx_matrix *ctm, kx_matrix *subpix_ctm, unsigned char *qe,
                                unsigned char *qf);

/*
 * Renders a glyph into a new alpha-only pixmap at the anti-aliasing level aa, without the cache. *ctm is adjusted as by
 * kx_subpixel_adjust, and the pixmap's box counts from the whole part of its translation. Beyond 256 pixels to the em
 * an outline font gives NULL, and a Type 3 glyph is cut to scissor (in device space) unless that is NULL.
 */
KX_API kx_pixmap *kx_render_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix *ctm,
                                         const kx_irect *scissor, int aa);

/* Empties the cache, which releases its fonts. Glyphs that are held elsewhere stay valid. */
KX_API void kx_purge_glyph_cache(kx_context *ctx);

/* Writes the size of the cache, in bytes, to the context's standard error stream. */
KX_API void kx_dump_glyph_cache_stats(kx_context *ctx);

KX_END_C

#endif
