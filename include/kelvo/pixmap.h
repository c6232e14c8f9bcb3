/* Pixmaps: rectangles of pixels on the device plane, 8 bits to a component.
 *
 * A pixel holds the colorants of the colour space, then the spots, then the alpha if there is one. Pixels with alpha
 * are premultiplied.
 */
#ifndef KELVO_PIXMAP_H
#define KELVO_PIXMAP_H

#include "kelvo/colorspace.h"
#include "kelvo/geometry.h"
#include "kelvo/separation.h"
#include "kelvo/store.h"
#include "kelvo/system.h"

KX_BEGIN_C

enum {
    KX_PIXMAP_FLAG_INTERPOLATE = 1, /* may be smoothed when drawn */
    KX_PIXMAP_FLAG_FREE_SAMPLES = 2 /* owns its samples */
};

typedef struct kx_pixmap {
    kx_storable storable;
    int x, y;
    int w, h;
    unsigned char n;     /* components per pixel: colorants + s + alpha */
    unsigned char s;     /* spot components */
    unsigned char alpha; /* 0 or 1 */
    unsigned char flags;
    int stride; /* bytes from one row to the next; negative only over a caller's samples */
    kx_separations *seps;
    int xres, yres;               /* dots per inch */
    kx_colorspace *colorspace;    /* NULL in an alpha-only pixmap */
    unsigned char *samples;       /* the top row */
    struct kx_pixmap *underlying; /* the pixmap whose samples this one shares, if any */
} kx_pixmap;

/* Making pixmaps. Each call returns one reference, keeps cs and seps (either may be NULL), and throws for a negative
 * or oversized width or height. New samples are uninitialised, and the resolution is 96 dpi. */

/* A pixmap at the origin, or over a box. One with neither a colour space nor spots always has alpha. */
KX_API kx_pixmap *kx_new_pixmap(kx_context *ctx, kx_colorspace *cs, int w, int h, kx_separations *seps, int alpha);
KX_API kx_pixmap *kx_new_pixmap_with_bbox(kx_context *ctx, kx_colorspace *cs, kx_irect box, kx_separations *seps,
                                          int alpha);

/* The same over the caller's samples, which must outlive the pixmap; with NULL samples it allocates its own. */
KX_API kx_pixmap *kx_new_pixmap_with_data(kx_context *ctx, kx_colorspace *cs, int w, int h, kx_separations *seps,
                                          int alpha, int stride, unsigned char *samples);
KX_API kx_pixmap *kx_new_pixmap_with_bbox_and_data(kx_context *ctx, kx_colorspace *cs, kx_irect box,
                                                   kx_separations *seps, int alpha, unsigned char *samples);

/* A view that shares the samples of pix within area (all of them for NULL) and keeps pix. NULL for a NULL pix. Throws
 * when the area does not lie inside pix. */
KX_API kx_pixmap *kx_new_pixmap_from_pixmap(kx_context *ctx, kx_pixmap *pix, const kx_irect *area);

/* Alpha-only pixmaps copied from rows of coverage: bytes, or bits (most significant first), or a gray pixmap. */
KX_API kx_pixmap *kx_new_pixmap_from_8bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                               int stride);
KX_API kx_pixmap *kx_new_pixmap_from_1bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                               int stride);
KX_API kx_pixmap *kx_alpha_from_gray(kx_context *ctx, const kx_pixmap *gray);

/* Adds a reference and returns pix; dropping the last one frees its samples. Both accept NULL. */
KX_API kx_pixmap *kx_keep_pixmap(kx_context *ctx, kx_pixmap *pix);
KX_API void kx_drop_pixmap(kx_context *ctx, kx_pixmap *pix);

/* The drop slot of every pixmap; its address names their kind in the store. */
KX_API void kx_drop_pixmap_imp(kx_context *ctx, kx_storable *pix);

/* Accessors. The colour space and the samples are borrowed; they and the size are NULL or 0 for a NULL pixmap. */
KX_API kx_irect kx_pixmap_bbox(kx_context *ctx, const kx_pixmap *pix);
KX_API kx_irect kx_pixmap_bbox_no_ctx(const kx_pixmap *pix);
KX_API int kx_pixmap_x(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_y(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_width(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_height(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_components(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_colorants(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_spots(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_alpha(kx_context *ctx, const kx_pixmap *pix);
KX_API int kx_pixmap_stride(kx_context *ctx, const kx_pixmap *pix);
KX_API kx_colorspace *kx_pixmap_colorspace(kx_context *ctx, const kx_pixmap *pix);
KX_API unsigned char *kx_pixmap_samples(kx_context *ctx, const kx_pixmap *pix);
KX_API size_t kx_pixmap_size(kx_context *ctx, const kx_pixmap *pix);
KX_API void kx_set_pixmap_resolution(kx_context *ctx, kx_pixmap *pix, int xres, int yres);

/* Changing pixels. Rectangles are in device coordinates and are cut to the pixmap. */

/* Makes the pixmap transparent when it has alpha, and white otherwise. */
KX_API void kx_clear_pixmap(kx_context *ctx, kx_pixmap *pix);

/* Fills with an opaque gray from 0 (black) to 255 (white). */
KX_API void kx_clear_pixmap_with_value(kx_context *ctx, kx_pixmap *pix, int value);
KX_API void kx_clear_pixmap_rect_with_value(kx_context *ctx, kx_pixmap *pix, int value, kx_irect rect);

/* Fills with an opaque colour of cs, and clears the spots. Throws when the colour cannot be converted. */
KX_API void kx_fill_pixmap_with_color(kx_context *ctx, kx_pixmap *pix, const kx_colorspace *cs, const float *color,
                                      const kx_color_params *params);

/* Copies the part of rect that both pixmaps cover: byte for byte when they have equally many components, whatever
 * their spaces, and otherwise converting the colours. */
KX_API void kx_copy_pixmap_rect(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, kx_irect rect,
                                const kx_default_colorspaces *defaults);

/* Multiplies the other components of every pixel by its alpha. */
KX_API void kx_premultiply_pixmap(kx_context *ctx, kx_pixmap *pix);

/* Multiplies by a colour, each component 0..255. Throws unless the pixmap is gray, RGB or BGR. */
KX_API void kx_tint_pixmap(kx_context *ctx, kx_pixmap *pix, int r, int g, int b);

/* These change every stored component but the alpha, without regard to premultiplication. */
KX_API void kx_invert_pixmap(kx_context *ctx, kx_pixmap *pix);
KX_API void kx_invert_pixmap_rect(kx_context *ctx, kx_pixmap *pix, kx_irect rect);
KX_API void kx_gamma_pixmap(kx_context *ctx, kx_pixmap *pix, float gamma);

/* Halves the width and height l2factor times, in place, by averaging. */
KX_API void kx_subsample_pixmap(kx_context *ctx, kx_pixmap *pix, int l2factor);

/* The MD5 of the pixels, without the padding of the rows. */
KX_API void kx_md5_pixmap(kx_context *ctx, const kx_pixmap *pix, unsigned char digest[16]);

/* Converting pixmaps. proof, defaults and params may be NULL. These throw when the spaces cannot be linked, and when
 * the source has alpha and the destination has none. */

/* Converts src into dst, which has the same size. Without copy_spots the spots of dst are left alone. */
typedef void kx_pixmap_converter(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *proof,
                                 const kx_default_colorspaces *defaults, const kx_color_params *params, int copy_spots);

/* The converter from pixmaps of ss to pixmaps of ds; for a NULL ds, one that extracts the alpha. */
KX_API kx_pixmap_converter *kx_lookup_pixmap_converter(kx_context *ctx, const kx_colorspace *ds,
                                                       const kx_colorspace *ss);

/* A new copy of pix in ds; for a NULL ds, of its alpha alone. */
KX_API kx_pixmap *kx_convert_pixmap(kx_context *ctx, const kx_pixmap *pix, kx_colorspace *ds,
                                    const kx_colorspace *proof, const kx_default_colorspaces *defaults,
                                    const kx_color_params *params, int keep_alpha);

/* A new copy of an Indexed pixmap in its base space. alpha says whether each index is followed by an alpha byte. */
KX_API kx_pixmap *kx_expand_indexed_pixmap(kx_context *ctx, const kx_pixmap *src, int alpha);

/* Converts the area that both pixmaps cover. Spots that both have are copied; the other spots of src are folded into
 * the process colours. Returns dst, without a new reference. */
KX_API kx_pixmap *kx_copy_pixmap_area_converting_seps(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src,
                                                      const kx_color_params *params, const kx_colorspace *proof,
                                                      const kx_default_colorspaces *defaults);

/* The same into a new pixmap over box, or over all of src for NULL. */
KX_API kx_pixmap *kx_clone_pixmap_area_with_different_seps(kx_context *ctx, const kx_pixmap *src, const kx_irect *box,
                                                           kx_colorspace *ds, kx_separations *dseps,
                                                           const kx_color_params *params,
                                                           const kx_default_colorspaces *defaults);

/* Raw samples */

/* Fills dst from rows of packed samples, n to a pixel and depth bits each. Components that dst lacks are skipped, and
 * those that the source lacks become 255. Samples of 1, 2 or 4 bits are multiplied by scale, or stretched to 0..255
 * when that is 0; deeper ones keep their high byte. Throws unless depth is 1, 2, 4, 8, 16, 24 or 32. */
KX_API void kx_unpack_tile(kx_context *ctx, kx_pixmap *dst, const unsigned char *src, int n, int depth, size_t stride,
                           int scale);

/* Maps each colour component linearly onto its pair [min, max] of decode, given in 0..1. */
KX_API void kx_decode_tile(kx_context *ctx, kx_pixmap *pix, const float *decode);

/* The same for palette indices in 0..maxval, with the pairs given as indices. */
KX_API void kx_decode_indexed_tile(kx_context *ctx, kx_pixmap *pix, const float *decode, int maxval);

KX_END_C

#endif
