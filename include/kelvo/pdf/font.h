/*
 * PDF fonts. A font descriptor joins a kx_font with what a font dictionary adds to it: the way from the bytes of a
 * string to CIDs, and from there to glyphs, advances and Unicode. The CIDs of a simple or Type 3 font are its codes.
 */
#ifndef KELVO_PDF_FONT_H
#define KELVO_PDF_FONT_H

#include "kelvo/font.h"
#include "kelvo/output.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

typedef struct pdf_font_desc pdf_font_desc;

/* Loading. The caller owns each result. */

/* The font of a font dictionary, shared through the store. A font program that is missing or broken is replaced by the
 * host's or a built-in one; where neither of the font's kind can be had (a CJK font that the host lacks), a built-in
 * face of the font's style stands in, with a warning. A Type 3 font without resources of its own uses `resources`;
 * `nesting` counts the glyph procedures that the call is made from. Throws for a malformed dictionary. */
KX_API pdf_font_desc *pdf_load_font(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict, int nesting);

/* Helvetica in the standard encoding, to stand in for a font that has not arrived yet or cannot be loaded. */
KX_API pdf_font_desc *pdf_load_hail_mary_font(kx_context *ctx, pdf_document *doc);

/* A descriptor with default metrics and nothing else. */
KX_API pdf_font_desc *pdf_new_font_desc(kx_context *ctx);

/* Takes a reference. NULL gives NULL. */
KX_API pdf_font_desc *pdf_keep_font(kx_context *ctx, pdf_font_desc *desc);

/* Gives a reference back. NULL is ignored. */
KX_API void pdf_drop_font(kx_context *ctx, pdf_font_desc *desc);

/* The glyph id for a CID. May take the font's own lock. */
KX_API int pdf_font_cid_to_gid(kx_context *ctx, pdf_font_desc *desc, int cid);

/* Describes a font and its metrics, for debugging. */
KX_API void pdf_print_font(kx_context *ctx, kx_output *out, pdf_font_desc *desc);

/* Metrics, in thousandths of the em. Each record holds for the CIDs from lo to hi. */

typedef struct pdf_hmtx {
    unsigned short lo, hi;
    int w; /* the advance */
} pdf_hmtx;

typedef struct pdf_vmtx {
    unsigned short lo, hi;
    short x, y; /* from the origin of horizontal writing to that of vertical writing */
    short w;    /* the advance; negative is down */
} pdf_vmtx;

/* The metrics of a CID, or the font's defaults. */
KX_API pdf_hmtx pdf_lookup_hmtx(kx_context *ctx, pdf_font_desc *desc, int cid);
KX_API pdf_vmtx pdf_lookup_vmtx(kx_context *ctx, pdf_font_desc *desc, int cid);

/* Sets the writing mode: 0 is horizontal, 1 vertical. */
KX_API void pdf_set_font_wmode(kx_context *ctx, pdf_font_desc *desc, int wmode);

/* Set the metrics of the CIDs that no run covers. */
KX_API void pdf_set_default_hmtx(kx_context *ctx, pdf_font_desc *desc, int w);
KX_API void pdf_set_default_vmtx(kx_context *ctx, pdf_font_desc *desc, int y, int w);

/* Add a run, in any order. CIDs are cut to 16 bits. */
KX_API void pdf_add_hmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int w);
KX_API void pdf_add_vmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int x, int y, int w);

/* Call these after the last run and before the first look-up. */
KX_API void pdf_end_hmtx(kx_context *ctx, pdf_font_desc *desc);
KX_API void pdf_end_vmtx(kx_context *ctx, pdf_font_desc *desc);

/*
 * Adding fonts to a document. Each call returns an indirect reference to a font dictionary, which the caller owns; a
 * font that was added in the same way before gives the same object. Font files are embedded whole, except those of
 * substitutes.
 */

typedef enum pdf_simple_encoding {
    PDF_SIMPLE_ENCODING_LATIN,
    PDF_SIMPLE_ENCODING_GREEK,
    PDF_SIMPLE_ENCODING_CYRILLIC
} pdf_simple_encoding;

/* Whether a font can be embedded: it is a TrueType, Type 1 or CFF font. The next two calls throw for others. */
KX_API int pdf_font_writing_supported(kx_font *font);

/* A simple font with one-byte codes in a pdf_simple_encoding. The built-in standard fonts are only named. */
KX_API pdf_obj *pdf_add_simple_font(kx_context *ctx, pdf_document *doc, kx_font *font, int encoding);

/* A composite font whose two-byte codes are glyph ids. */
KX_API pdf_obj *pdf_add_cid_font(kx_context *ctx, pdf_document *doc, kx_font *font);

/* A composite font with UTF-16 codes that names a system font for a kx_cjk_ordering. `font` is not embedded. */
KX_API pdf_obj *pdf_add_cjk_font(kx_context *ctx, pdf_document *doc, kx_font *font, int ordering, int wmode, int serif);

KX_END_C

#endif
