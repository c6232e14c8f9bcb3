/*
 * Structured text: the text of a page as blocks, lines and positioned characters, in the order they were drawn.
 *
 * Run a page through a structured-text device and close the device; then read, search, select or print the text page.
 */
#ifndef KELVO_STEXT_H
#define KELVO_STEXT_H

#include "kelvo/device.h"
#include "kelvo/font.h"
#include "kelvo/geometry.h"
#include "kelvo/image.h"
#include "kelvo/output.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_pool;

typedef struct kx_stext_char {
    int c;           /* The Unicode value. */
    kx_point origin; /* Where the character starts on the baseline. */
    kx_quad quad;
    float size;
    kx_font *font; /* Held by the page. */
    struct kx_stext_char *next;
} kx_stext_char;

typedef struct kx_stext_line {
    int wmode;    /* 0 for horizontal writing, 1 for vertical. */
    kx_point dir; /* The direction of the baseline, as a unit vector. */
    kx_rect bbox;
    kx_stext_char *first_char, *last_char;
    struct kx_stext_line *prev, *next;
} kx_stext_line;

enum { KX_STEXT_BLOCK_TEXT = 0, KX_STEXT_BLOCK_IMAGE = 1 };

typedef struct kx_stext_block {
    int type; /* Says which member of u is in use. */
    kx_rect bbox;
    union {
        struct {
            kx_stext_line *first_line, *last_line;
        } text;
        struct {
            kx_matrix transform; /* Maps the unit square to the page. */
            kx_image *image;
        } image;
    } u;
    struct kx_stext_block *prev, *next;
} kx_stext_block;

/* The page owns all it points to. The boxes of text blocks and lines are set when the device is closed. */
typedef struct kx_stext_page {
    struct kx_pool *pool;
    kx_rect mediabox;
    kx_stext_block *first_block, *last_block;
} kx_stext_page;

enum {
    KX_STEXT_PRESERVE_LIGATURES = 1,  /* Do not spell ligatures out. */
    KX_STEXT_PRESERVE_WHITESPACE = 2, /* Do not turn tabs and special spaces into plain ones. */
    KX_STEXT_PRESERVE_IMAGES = 4      /* Keep images and shadings as image blocks. */
};

typedef struct kx_stext_options {
    int flags;
} kx_stext_options;

/* Extraction */

/* Makes an empty text page. The caller owns it; it is not counted. */
KX_API kx_stext_page *kx_new_stext_page(kx_context *ctx, kx_rect mediabox);
KX_API void kx_drop_stext_page(kx_context *ctx, kx_stext_page *page);

/* Reads "preserve-ligatures", "preserve-whitespace" and "preserve-images" from an option string. Returns `options`. */
KX_API kx_stext_options *kx_parse_stext_options(kx_context *ctx, kx_stext_options *options, const char *text);

/* A device that adds the text it receives to `page`, which must outlive it. `options` may be NULL. The caller owns it.
 */
KX_API kx_device *kx_new_stext_device(kx_context *ctx, kx_stext_page *page, const kx_stext_options *options);

/* Search and selection */

/*
 * Finds every occurrence of a UTF-8 string, ignoring the case of A to Z and the kind and amount of white space. Stores
 * up to `max_quads` quads that cover the hits and returns their number; a hit may take several.
 */
KX_API int kx_search_stext_page(kx_context *ctx, const kx_stext_page *page, const char *needle, kx_quad *quads,
                                int max_quads);

/* Stores up to `max_quads` quads that cover the text between two points, and returns their number. */
KX_API int kx_highlight_selection(kx_context *ctx, const kx_stext_page *page, kx_point a, kx_point b, kx_quad *quads,
                                  int max_quads);

enum { KX_SNAP_CHARS = 0, KX_SNAP_WORDS = 1, KX_SNAP_LINES = 2 };

/*
 * Moves *a to the start and *b to the end of the characters, words or lines that they select. The left and right edges
 * of the result are where a viewer would draw the two selection handles.
 */
KX_API kx_quad kx_snap_selection(kx_context *ctx, const kx_stext_page *page, kx_point *a, kx_point *b, int mode);

/* The text between two points as UTF-8, its lines ended by LF or CR LF. The caller frees it with kx_free. */
KX_API char *kx_copy_selection(kx_context *ctx, const kx_stext_page *page, kx_point a, kx_point b, int crlf);

/* Printing. Errors of the output are thrown. */

/* UTF-8 with a line feed after each line and another after each block. */
KX_API void kx_print_stext_page_as_text(kx_context *ctx, kx_output *out, const kx_stext_page *page);

/* HTML in which every line stands where it does on the page. A file is a header, any number of pages and a trailer. */
KX_API void kx_print_stext_header_as_html(kx_context *ctx, kx_output *out);
KX_API void kx_print_stext_page_as_html(kx_context *ctx, kx_output *out, const kx_stext_page *page);
KX_API void kx_print_stext_trailer_as_html(kx_context *ctx, kx_output *out);

/* XHTML with a paragraph for each block, framed in the same way. */
KX_API void kx_print_stext_header_as_xhtml(kx_context *ctx, kx_output *out);
KX_API void kx_print_stext_page_as_xhtml(kx_context *ctx, kx_output *out, const kx_stext_page *page);
KX_API void kx_print_stext_trailer_as_xhtml(kx_context *ctx, kx_output *out);

/* A page element with the font and quad of every character. */
KX_API void kx_print_stext_page_as_xml(kx_context *ctx, kx_output *out, const kx_stext_page *page);

KX_END_C

#endif
