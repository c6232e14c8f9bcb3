/*
 * Document writers: turn a sequence of pages into a file, or into one file for each page.
 *
 *     writer = kx_new_document_writer(ctx, "page-%d.png", NULL, "resolution=150");
 *     kx_run_page(ctx, page, kx_begin_page(ctx, writer, kx_bound_page(ctx, page)), kx_identity, NULL);
 *     kx_end_page(ctx, writer);
 *     kx_close_document_writer(ctx, writer);
 *     kx_drop_document_writer(ctx, writer);
 *
 * A writer has one owner and is not counted. Every constructor takes a path, or NULL for its default, and an option
 * string, or NULL; it throws if an option is bad or its file cannot be created.
 */
#ifndef KELVO_WRITER_H
#define KELVO_WRITER_H

#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

/*
 * Option strings are items separated by commas, each "key=value" or a bare key that means "key=yes". Case matters, and
 * there is no quoting.
 */

/*
 * Whether `options` has the key. If so, *value points at its value, which ends at the next comma or the end of the
 * text; if not, *value is meaningless.
 */
KX_API int kx_has_option(kx_context *ctx, const char *options, const char *key, const char **value);

/* Whether a value found by kx_has_option is exactly `word`. */
KX_API int kx_option_eq(const char *value, const char *word);

typedef struct kx_document_writer kx_document_writer;

/* Starts a page and returns a new device for it. */
typedef kx_device *kx_document_writer_begin_page_fn(kx_context *ctx, kx_document_writer *writer, kx_rect mediabox);
/* Finishes the page. It closes and drops the device, also when it throws. */
typedef void kx_document_writer_end_page_fn(kx_context *ctx, kx_document_writer *writer, kx_device *dev);
/* Finishes the output. */
typedef void kx_document_writer_close_fn(kx_context *ctx, kx_document_writer *writer);
/* Releases the derived record's own fields. */
typedef void kx_document_writer_drop_fn(kx_context *ctx, kx_document_writer *writer);

struct kx_document_writer {
    kx_document_writer_begin_page_fn *begin_page;
    kx_document_writer_end_page_fn *end_page;
    kx_document_writer_close_fn *close_writer; /* May be NULL. */
    kx_document_writer_drop_fn *drop_writer;   /* May be NULL. */
    kx_device *dev;                            /* The device of the open page, or NULL. */
};

/* Allocates a zeroed record of `size` bytes that begins with a kx_document_writer, and sets its slots. */
KX_API kx_document_writer *kx_new_document_writer_of_size(kx_context *ctx, size_t size,
                                                          kx_document_writer_begin_page_fn *begin_page,
                                                          kx_document_writer_end_page_fn *end_page,
                                                          kx_document_writer_close_fn *close_writer,
                                                          kx_document_writer_drop_fn *drop_writer);

/*
 * Makes the writer for a format, or for the extension of `path` if `format` is NULL. Throws if the format is not one of
 * cbz, pdf, svg, png, tga, pam, pnm, pgm, ppm, pbm, pkm, pcl, pclm, ps, pwg, txt, text, html, xhtml and stext, in any
 * case.
 */
KX_API kx_document_writer *kx_new_document_writer(kx_context *ctx, const char *path, const char *format,
                                                  const char *options);

/*
 * Warns of each item of `options` that the writer of the format (chosen as kx_new_document_writer chooses it) would
 * not take: a key that it does not know, or a value that the key does not take, such as a number that does not parse.
 * The writer warns of them too, and goes on without them as far as it can; a host that would rather stop asks first.
 * Answers how many items there were. Throws for an unknown format.
 */
KX_API int kx_check_document_writer_options(kx_context *ctx, const char *path, const char *format, const char *options);

/* Starts a page and lends the device to draw it on until kx_end_page. Throws if a page is open already. */
KX_API kx_device *kx_begin_page(kx_context *ctx, kx_document_writer *writer, kx_rect mediabox);

/* Writes the open page. Throws if there is none. */
KX_API void kx_end_page(kx_context *ctx, kx_document_writer *writer);

/* Finishes the output. Once that has succeeded, further calls do nothing. */
KX_API void kx_close_document_writer(kx_context *ctx, kx_document_writer *writer);

/*
 * Frees the writer, with a warning if it needed closing and was not closed; not right after a call of the writer threw,
 * whose error has said what is lost. NULL is ignored.
 */
KX_API void kx_drop_document_writer(kx_context *ctx, kx_document_writer *writer);

/*
 * Prints the text of the pages into one file, "out.txt" by default. `format` is "html", "xhtml" or "stext" (XML) in any
 * case; anything else gives plain text. The options are those of kx_parse_stext_options.
 */
KX_API kx_document_writer *kx_new_text_writer(kx_context *ctx, const char *format, const char *path,
                                              const char *options);

/*
 * A new PDF file, "out.pdf" by default, written when the writer is closed. Each page is recorded by the PDF-writing
 * device, with that device's limits. The options are those of pdf_parse_write_options, such as garbage and compress.
 */
KX_API kx_document_writer *kx_new_pdf_writer(kx_context *ctx, const char *path, const char *options);

/* The writers below render each page with the options of kx_parse_draw_options. */

/* A zip archive of PNG files named p0001.png and so on; "out.cbz" by default. */
KX_API kx_document_writer *kx_new_cbz_writer(kx_context *ctx, const char *path, const char *options);

typedef void kx_save_pixmap_fn(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/*
 * Hands each page to `save` with a name that kx_format_output_path makes from the path and the page number, counted
 * from 1. An `n` of 1, 3 or 4 forces gray, RGB or CMYK; any other leaves the colour space to the options.
 */
KX_API kx_document_writer *kx_new_pixmap_writer(kx_context *ctx, const char *path, const char *options,
                                                const char *default_path, int n, kx_save_pixmap_fn *save);

/* Pixmap writers for the built-in formats. The default path is "out-%04d." and the format's extension. */
KX_API kx_document_writer *kx_new_png_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_tga_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_pam_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_pnm_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_pgm_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_ppm_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_pbm_pixmap_writer(kx_context *ctx, const char *path, const char *options);
KX_API kx_document_writer *kx_new_pkm_pixmap_writer(kx_context *ctx, const char *path, const char *options);

KX_END_C

#endif
