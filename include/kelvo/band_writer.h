/* Band writers put raster pages on an output a band of rows at a time, so that a whole page need never be in memory.
 * For each page call kx_write_header, then kx_write_band until all its rows are written. */
#ifndef KELVO_BAND_WRITER_H
#define KELVO_BAND_WRITER_H

#include "kelvo/output.h"

KX_BEGIN_C

struct kx_colorspace;
struct kx_separations;

typedef struct kx_band_writer kx_band_writer;

typedef void kx_band_writer_header_fn(kx_context *ctx, kx_band_writer *writer, struct kx_colorspace *colorspace);

/* Writes the rows from band_start on; samples points at the first of them. */
typedef void kx_band_writer_band_fn(kx_context *ctx, kx_band_writer *writer, int stride, int band_start,
                                    int band_height, const unsigned char *samples);

/* Called once, after a page's last row. */
typedef void kx_band_writer_trailer_fn(kx_context *ctx, kx_band_writer *writer);

/* Releases what the derived record holds. Must not throw. */
typedef void kx_band_writer_drop_fn(kx_context *ctx, kx_band_writer *writer);

/* The start of every format's own record. */
struct kx_band_writer {
    kx_band_writer_drop_fn *drop; /* may be NULL */
    kx_band_writer_header_fn *header;
    kx_band_writer_band_fn *band;
    kx_band_writer_trailer_fn *trailer; /* may be NULL */
    kx_output *out;                     /* not owned */
    int w, h;
    int n;     /* components in a pixel, with spots and alpha */
    int s;     /* spot components */
    int alpha; /* 1 when the last component is alpha */
    int xres, yres;
    int pagenum;
    int line; /* rows of this page written so far */
    struct kx_separations *seps;
};

/* A zeroed record of size bytes for a derived writer, whose maker fills the slots. out must outlive it. */
KX_API kx_band_writer *kx_new_band_writer_of_size(kx_context *ctx, size_t size, kx_output *out);

/* Starts a page, keeping seps (which may be NULL). Throws when the format cannot hold such pixels. */
KX_API void kx_write_header(kx_context *ctx, kx_band_writer *writer, int w, int h, int n, int alpha, int xres, int yres,
                            int pagenum, struct kx_colorspace *colorspace, struct kx_separations *seps);

/* Writes the next rows, leaving out those past the page's end. Throws when the page's trailer is already written. */
KX_API void kx_write_band(kx_context *ctx, kx_band_writer *writer, int stride, int band_height,
                          const unsigned char *samples);

/* Releases the writer but not its output. Does nothing for NULL. */
KX_API void kx_drop_band_writer(kx_context *ctx, kx_band_writer *writer);

KX_END_C

#endif
