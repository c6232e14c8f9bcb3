/*
 * Fonts and their glyphs. A font is an outline font read by FreeType or a Type 3 font drawn by procedures. Threads may
 * share fonts. Most calls here take KX_LOCK_LIBRARY or a lock of the font's own, which kx_hb_lock holds off, so make
 * none of them while you hold either.
 *
 * A `trm` (text rendering matrix) maps glyph space, where the em is 1, to device space.
 */
#ifndef KELVO_FONT_H
#define KELVO_FONT_H

#include "kelvo/buffer.h"
#include "kelvo/geometry.h"
#include "kelvo/path.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_colorspace;
struct kx_default_colorspaces;
struct kx_device;
struct kx_glyph;
struct kx_pixmap;

typedef struct kx_font kx_font;

/* The bits of a font's flags word. */
typedef enum kx_font_flag_bits {
    KX_FONT_MONOSPACED = 1 << 0,
    KX_FONT_SERIF = 1 << 1,
    KX_FONT_BOLD = 1 << 2,
    KX_FONT_ITALIC = 1 << 3,
    KX_FONT_SUBSTITUTE = 1 << 4,        /* It stands in for the font that a document named. */
    KX_FONT_STRETCH = 1 << 5,           /* Glyphs are stretched to the widths that the document gave. */
    KX_FONT_SYNTHETIC_BOLD = 1 << 6,    /* Outlines are emboldened. */
    KX_FONT_SYNTHETIC_OBLIQUE = 1 << 7, /* Outlines are sheared. */
    KX_FONT_HAS_OPENTYPE = 1 << 8,      /* It has a GDEF, GPOS or GSUB table. */
    KX_FONT_INVALID_BBOX = 1 << 9       /* The box given to kx_set_font_bbox was unusable. */
} kx_font_flag_bits;

/* Adobe's character collections for Chinese, Japanese and Korean. */
typedef enum kx_cjk_ordering { KX_ADOBE_CNS1, KX_ADOBE_GB1, KX_ADOBE_JAPAN1, KX_ADOBE_KOREA1 } kx_cjk_ordering;

/* Making fonts. The caller owns each result. */

/* Opens face `index` of a font file; the font keeps the buffer. A NULL name is taken from the face. With
 * `use_glyph_bbox`, kx_bound_glyph measures each glyph instead of giving the font's box. Throws for an unreadable file.
 */
KX_API kx_font *kx_new_font_from_buffer(kx_context *ctx, const char *name, kx_buffer *buffer, int index,
                                        int use_glyph_bbox);

/* The same over bytes that are not copied and must outlive the font. */
KX_API kx_font *kx_new_font_from_memory(kx_context *ctx, const char *name, const unsigned char *data, int length,
                                        int index, int use_glyph_bbox);

/* The same from the file at `path`. */
KX_API kx_font *kx_new_font_from_file(kx_context *ctx, const char *name, const char *path, int index,
                                      int use_glyph_bbox);

/* The context's shared copy of one of PDF's fourteen standard fonts, such as "Times-Roman". Throws for other names. */
KX_API kx_font *kx_new_base14_font(kx_context *ctx, const char *name);

/* A fresh built-in font of the family "Courier", "Helvetica" ("Arial"), "Times" ("Times Roman", "Times New Roman"),
 * "Symbol" or "Dingbats" ("Zapf Dingbats"). Throws for other names. */
KX_API kx_font *kx_new_builtin_font(kx_context *ctx, const char *family, int is_bold, int is_italic);

/* The context's shared built-in font for a kx_cjk_ordering. Throws when there is none, as in the standard build. */
KX_API kx_font *kx_new_cjk_font(kx_context *ctx, int ordering, int serif);

/* A Type 3 font of 256 empty glyphs, for a document loader to fill. */
KX_API kx_font *kx_new_type3_font(kx_context *ctx, const char *name, kx_matrix matrix);

/* Takes a reference. NULL gives NULL. */
KX_API kx_font *kx_keep_font(kx_context *ctx, kx_font *font);

/* Gives a reference back. NULL is ignored. */
KX_API void kx_drop_font(kx_context *ctx, kx_font *font);

/* Properties. A NULL font answers with an empty name, 0 or NULL. */

/* The name, of at most 31 characters. It lives as long as the font. */
KX_API const char *kx_font_name(kx_context *ctx, kx_font *font);
/* Whether the font is bold. */
KX_API int kx_font_is_bold(kx_context *ctx, kx_font *font);
/* Whether the font is italic or oblique. */
KX_API int kx_font_is_italic(kx_context *ctx, kx_font *font);
/* Whether the font has serifs. */
KX_API int kx_font_is_serif(kx_context *ctx, kx_font *font);
/* Whether all glyphs have one width. */
KX_API int kx_font_is_monospaced(kx_context *ctx, kx_font *font);
/* The font's word of kx_font_flag_bits. Change it only before the font is first used. */
KX_API unsigned *kx_font_flags(kx_font *font);
/* The FT_Face of an outline font, else NULL. Use it between kx_hb_lock and kx_hb_unlock. */
KX_API void *kx_font_ft_face(kx_context *ctx, kx_font *font);
/* The 256 glyph procedures of a Type 3 font, else NULL. */
KX_API kx_buffer **kx_font_is_type3(kx_context *ctx, kx_font *font);
/* A box around all glyphs, in glyph space. */
KX_API kx_rect kx_font_bbox(kx_context *ctx, kx_font *font);
/* Sets that box. One without area is replaced by a default, and KX_FONT_INVALID_BBOX is set. */
KX_API void kx_set_font_bbox(kx_context *ctx, kx_font *font, float x0, float y0, float x1, float y1);
/* How far the font reaches above the baseline, in ems. */
KX_API float kx_font_ascender(kx_context *ctx, kx_font *font);
/* How far it reaches below, as a negative number. */
KX_API float kx_font_descender(kx_context *ctx, kx_font *font);
/* Writes the MD5 digest of the font's file. Throws for a font without a file. */
KX_API void kx_font_digest(kx_context *ctx, kx_font *font, unsigned char digest[16]);

/* What an outside text shaper attaches to a font. `destroy` is called for the handle when the font goes. */
typedef struct kx_shaper_data {
    void *handle;
    void (*destroy)(kx_context *ctx, void *handle);
} kx_shaper_data;

/* The font's slot for a text shaper. */
KX_API kx_shaper_data *kx_font_shaper_data(kx_context *ctx, kx_font *font);

/* Built-in font files. Each call gives static bytes and their size, or NULL and 0. */

/* The bare CFF font program for a name that kx_new_base14_font takes. */
KX_API const unsigned char *kx_find_base14_font_data(kx_context *ctx, const char *name, int *size);
/* The font program that kx_new_builtin_font would open. */
KX_API const unsigned char *kx_find_builtin_font_data(kx_context *ctx, const char *family, int is_bold, int is_italic,
                                                      int *size);
/* The file and face index for a kx_cjk_ordering. The standard build has none. */
KX_API const unsigned char *kx_find_cjk_font_data(kx_context *ctx, int ordering, int serif, int *size, int *index);
/* The file and face index for a kx_script and kx_text_language. The standard build has none. */
KX_API const unsigned char *kx_find_fallback_font_data(kx_context *ctx, int script, int language, int serif, int *size,
                                                       int *index);
/* The file to try when no other font has a character. The standard build has none. */
KX_API const unsigned char *kx_find_last_resort_font_data(kx_context *ctx, int *size);

/* System fonts. Each hook gives NULL or a font whose reference passes to the library; a throw counts as NULL, but for
 * KX_ERROR_MEMORY and KX_ERROR_ABORT, which pass on. */

typedef kx_font *kx_load_system_font_fn(kx_context *ctx, const char *name, int bold, int italic,
                                        int needs_exact_metrics);
typedef kx_font *kx_load_system_cjk_font_fn(kx_context *ctx, const char *name, int ordering, int serif);
typedef kx_font *kx_load_system_fallback_font_fn(kx_context *ctx, int script, int language, int serif, int bold,
                                                 int italic);

/* Installs the hooks, any of which may be NULL, for a context and its clones. Do so before threads use them. */
KX_API void kx_install_load_system_font_funcs(kx_context *ctx, kx_load_system_font_fn *load_font,
                                              kx_load_system_cjk_font_fn *load_cjk_font,
                                              kx_load_system_fallback_font_fn *load_fallback_font);

/* Asks the host for a font by name. Gives a font that the caller owns, or NULL. */
KX_API kx_font *kx_load_system_font(kx_context *ctx, const char *name, int bold, int italic, int needs_exact_metrics);

/* Asks the host for a font for a kx_cjk_ordering. Gives a font that the caller owns, or NULL. */
KX_API kx_font *kx_load_system_cjk_font(kx_context *ctx, const char *name, int ordering, int serif);

/* The font for a kx_script and kx_text_language, or NULL. It is borrowed from the context, which remembers it. */
KX_API kx_font *kx_load_fallback_font(kx_context *ctx, int script, int language, int serif, int bold, int italic);

/* Glyphs */

/* The glyph id of a character, 0 when the font lacks it. A Type 3 font answers with the character itself. */
KX_API int kx_encode_character(kx_context *ctx, kx_font *font, int unicode);

/* The same, turning to the fallback fonts when `font` lacks the character. A `script` of 0 means the character's own.
 * `*found_in` borrows the font that the id belongs to; that is `font` when none has the character. */
KX_API int kx_encode_character_with_fallback(kx_context *ctx, kx_font *font, int unicode, int script, int language,
                                             kx_font **found_in);

/* A glyph's advance in ems, in horizontal (`wmode` 0) or vertical (1) writing. */
KX_API float kx_advance_glyph(kx_context *ctx, kx_font *font, int gid, int wmode);

/* Writes a glyph's name, or its id in decimal when the font names no glyphs, into `size` bytes. */
KX_API void kx_get_glyph_name(kx_context *ctx, kx_font *font, int gid, char *name, int size);

/* A box in device space around a glyph. */
KX_API kx_rect kx_bound_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm);

/* Whether a glyph looks the same wherever it is used. One that does not needs kx_render_t3_glyph_direct. */
KX_API int kx_glyph_cacheable(kx_context *ctx, kx_font *font, int gid);

/* A glyph's outline in device space, which the caller owns. NULL for a Type 3 font and, with a warning, on failure. */
KX_API kx_path *kx_glyph_outline_path(kx_context *ctx, kx_font *font, int gid, kx_matrix trm);

/* Rendering glyphs of outline fonts. An `aa` above 0 gives anti-aliased coverage, any other hinted black and white.
 * The caller owns the result, which is NULL, with a warning, for a glyph that FreeType cannot draw. */

/* Renders a glyph into an alpha-only pixmap. */
KX_API struct kx_pixmap *kx_render_freetype_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix trm,
                                                         int aa);
/* Renders a glyph in the form that the glyph cache holds. */
KX_API struct kx_glyph *kx_render_freetype_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, int aa);
/* Renders a glyph's outline stroked, without dashes, by a pen that `ctm` scales. */
KX_API struct kx_glyph *kx_render_freetype_stroked_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm,
                                                         kx_matrix ctm, const kx_stroke_state *stroke, int aa);

/* Type 3 fonts. An id outside 0 to 255, or one without a glyph, does nothing or gives NULL. */

/* Records a glyph's procedure for replay. `nesting` counts the glyph procedures that the call is made from. */
KX_API void kx_prepare_t3_glyph(kx_context *ctx, kx_font *font, int gid, int nesting);

/* Replays a recorded glyph onto a device. */
KX_API void kx_run_t3_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, struct kx_device *device);

/* Runs a glyph's procedure itself onto a device, starting from `gstate`, a graphics state of the font's loader. */
KX_API void kx_render_t3_glyph_direct(kx_context *ctx, struct kx_device *device, kx_font *font, int gid, kx_matrix trm,
                                      void *gstate, int nesting, struct kx_default_colorspaces *default_cs);

/* Renders the part of a recorded glyph inside `scissor` into a pixmap that the caller owns: in `model` with alpha when
 * the glyph has colours of its own and a model is given, else as alpha only. */
KX_API struct kx_pixmap *kx_render_type3_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix trm,
                                                      struct kx_colorspace *model, kx_irect scissor);

/* The same in the form that the glyph cache holds. */
KX_API struct kx_glyph *kx_render_type3_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm,
                                              struct kx_colorspace *model, kx_irect scissor);

/* Cuts a Type 3 font loose from its document, which is about to go; its recorded glyphs stay drawable.
 * Throws when the font belongs to another document. */
KX_API void kx_decouple_type3_font(kx_context *ctx, kx_font *font, void *document);

KX_END_C

#endif
