/* Bitmaps: one bit to a component, made by halftoning a pixmap. */
#ifndef KELVO_BITMAP_H
#define KELVO_BITMAP_H

#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* Bits run from the most significant of each byte, the components of a pixel side by side. A set bit is ink. */
typedef struct kx_bitmap {
    int refs;
    int w, h;
    int stride; /* bytes per row, a multiple of 4 */
    int n;
    int xres, yres;
    unsigned char *samples;
} kx_bitmap;

/* Makes a bitmap with uninitialised samples. Throws for a negative or oversized width or height. */
KX_API kx_bitmap *kx_new_bitmap(kx_context *ctx, int w, int h, int n, int xres, int yres);
KX_API kx_bitmap *kx_keep_bitmap(kx_context *ctx, kx_bitmap *bitmap);
KX_API void kx_drop_bitmap(kx_context *ctx, kx_bitmap *bitmap);

/* Clears every bit. */
KX_API void kx_clear_bitmap(kx_context *ctx, kx_bitmap *bitmap);

/* Reports the fields whose pointers are not NULL; all are 0 for a NULL bitmap. */
KX_API void kx_bitmap_details(const kx_bitmap *bitmap, int *w, int *h, int *n, int *stride);

/* A repeating tile of thresholds for each component. */
typedef struct kx_halftone kx_halftone;

/* Makes the built-in 16 by 16 screen for n components. */
KX_API kx_halftone *kx_default_halftone(kx_context *ctx, int n);
KX_API kx_halftone *kx_keep_halftone(kx_context *ctx, kx_halftone *halftone);
KX_API void kx_drop_halftone(kx_context *ctx, kx_halftone *halftone);

/* Halftones a gray or CMYK pixmap without alpha into a new bitmap, and throws for any other; NULL for a NULL pixmap.
 * A NULL halftone means the built-in one. band_start is the page row at which the pixmap begins, so that the screen
 * lines up from one band to the next. */
KX_API kx_bitmap *kx_new_bitmap_from_pixmap(kx_context *ctx, const kx_pixmap *pix, kx_halftone *halftone);
KX_API kx_bitmap *kx_new_bitmap_from_pixmap_band(kx_context *ctx, const kx_pixmap *pix, kx_halftone *halftone,
                                                 int band_start);

KX_END_C

#endif
