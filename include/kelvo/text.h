/* Text objects: the runs of positioned glyphs that devices fill, stroke and clip with. */
#ifndef KELVO_TEXT_H
#define KELVO_TEXT_H

#include "kelvo/bidi.h"
#include "kelvo/font.h"
#include "kelvo/geometry.h"
#include "kelvo/path.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* A language tag of two or three letters, packed into 15 bits. */
typedef int kx_text_language;

/* Packs a tag of two or of three lower-case letters. */
#define KX_LANG_TAG2(a, b) (((a) - 'a' + 1) + 27 * ((b) - 'a' + 1))
#define KX_LANG_TAG3(a, b, c) (KX_LANG_TAG2(a, b) + 27 * 27 * ((c) - 'a' + 1))

enum {
    KX_LANG_UNSET = 0,
    KX_LANG_JA = KX_LANG_TAG2('j', 'a'),
    KX_LANG_KO = KX_LANG_TAG2('k', 'o'),
    KX_LANG_UR = KX_LANG_TAG2('u', 'r'),
    KX_LANG_URD = KX_LANG_TAG3('u', 'r', 'd'),
    KX_LANG_ZH_HANS = KX_LANG_TAG3('z', 'h', 's'),
    KX_LANG_ZH_HANT = KX_LANG_TAG3('z', 'h', 't')
};

/* Packs a tag such as "en", "urd" or "zh-Hant". Only Chinese tags keep their region. Anything else is unset. */
KX_API kx_text_language kx_text_language_from_string(const char *tag);

/* Spells out a language in `tag`, which holds at least 8 bytes, and returns `tag`. */
KX_API char *kx_string_from_text_language(char *tag, kx_text_language language);

/* One glyph of a span. */
typedef struct kx_text_item {
    float x, y; /* The glyph's origin. */
    int gid;    /* -1 for a character without a glyph of its own. */
    int ucs;    /* The Unicode value. */
} kx_text_item;

/* A run of glyphs that share a font and a style. */
typedef struct kx_text_span {
    kx_font *font;
    kx_matrix trm; /* Without translation: each item has its own. */
    unsigned wmode : 1;
    unsigned bidi_level : 7;
    unsigned markup_dir : 2; /* A kx_bidi_direction. */
    unsigned language : 15;  /* A kx_text_language. */
    int len, cap;
    kx_text_item *items;
    struct kx_text_span *next;
} kx_text_span;

/* A list of spans. It can be changed only while it has one holder. */
typedef struct kx_text {
    int refs;
    kx_text_span *head, *tail;
} kx_text;

/* Makes an empty text. The caller owns it. */
KX_API kx_text *kx_new_text(kx_context *ctx);

/* Takes a reference, which freezes the text. NULL gives NULL. */
KX_API kx_text *kx_keep_text(kx_context *ctx, const kx_text *text);

/* Gives a reference back. NULL is ignored. */
KX_API void kx_drop_text(kx_context *ctx, const kx_text *text);

/* Appends a glyph. `trm` maps its em square to the text's space; `wmode` is 0 for horizontal and 1 for vertical
 * writing. The text keeps the font. Throws for a shared text. */
KX_API void kx_show_glyph(kx_context *ctx, kx_text *text, kx_font *font, kx_matrix trm, int gid, int ucs, int wmode,
                          int bidi_level, kx_bidi_direction markup_dir, kx_text_language language);

/* Appends a UTF-8 string glyph after glyph, without shaping or kerning, using fallback fonts for what `font` lacks.
 * Returns the matrix at which the next character would stand. Throws for a shared text. */
KX_API kx_matrix kx_show_string(kx_context *ctx, kx_text *text, kx_font *font, kx_matrix trm, const char *string,
                                int wmode, int bidi_level, kx_bidi_direction markup_dir, kx_text_language language);

/* The box of the glyphs under `ctm` with a margin of 1, grown for the pen unless `stroke` is NULL. */
KX_API kx_rect kx_bound_text(kx_context *ctx, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm);

KX_END_C

#endif
