/* Images: pictures that know their size and colour space, and make their pixels only on demand. */
#ifndef KELVO_IMAGE_H
#define KELVO_IMAGE_H

#include "kelvo/buffer.h"
#include "kelvo/colorspace.h"
#include "kelvo/compressed_buffer.h"
#include "kelvo/geometry.h"
#include "kelvo/pixmap.h"
#include "kelvo/store.h"
#include "kelvo/stream.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_display_list;

typedef struct kx_image kx_image;

/* Returns a new reference to pixels, which will be drawn at about w by h. subarea, unless NULL, is the part wanted
 * and receives the part delivered. l2factor is the number of halvings wanted and receives those still to be done. */
typedef kx_pixmap *kx_image_get_pixmap_fn(kx_context *ctx, kx_image *image, kx_irect *subarea, int w, int h,
                                          int *l2factor);

/* The memory that the image holds, in bytes. */
typedef size_t kx_image_get_size_fn(kx_context *ctx, kx_image *image);

/* Releases what a derived record adds. */
typedef void kx_image_drop_fn(kx_context *ctx, kx_image *image);

/* The start of every kind of image. Immutable once shared. */
struct kx_image {
    kx_key_storable key_storable;
    int w, h;
    unsigned char n;              /* the components of the colour space, or 1 without one */
    unsigned char bpc;            /* bits per stored component */
    unsigned imagemask : 1;       /* a one-bit stencil */
    unsigned interpolate : 1;     /* may be smoothed when drawn */
    unsigned color_key_set : 1;   /* colorkey is in use */
    unsigned decode_set : 1;      /* decode differs from [0, 1] */
    unsigned invert_cmyk_dct : 1; /* CMYK JPEG data is stored inverted, as it is in files */
    unsigned pixmap_backed : 1;   /* the pixels exist: never reduced, cut or cached */
    unsigned render_at_size : 1;  /* a drawing: never cached */
    kx_image *mask;
    int xres, yres; /* dots per inch, 0 when unknown */
    kx_colorspace *colorspace;
    kx_image_drop_fn *drop_image;
    kx_image_get_pixmap_fn *get_pixmap;
    kx_image_get_size_fn *get_size;
    /* Without a mask, the lowest and highest transparent sample of each component. With one, the matte colour: a value
     * in 0..255 for each component. */
    int colorkey[KX_MAX_COLORS * 2];
    float decode[KX_MAX_COLORS * 2]; /* what the lowest and highest sample of each component stand for */
};

/* Making images. Each call returns one reference and keeps the objects that it is given. */

/* From an image file: BMP, GIF, JPEG, JPEG 2000, PNG, PNM, PAM or TIFF. Only the header is read here; the samples are
 * decoded when asked for (kx_get_pixmap_from_image). Throws when the format is unknown or the header broken. */
KX_API kx_image *kx_new_image_from_file(kx_context *ctx, const char *path);
KX_API kx_image *kx_new_image_from_buffer(kx_context *ctx, kx_buffer *buffer);

/* From existing pixels; mask may be NULL. */
KX_API kx_image *kx_new_image_from_pixmap(kx_context *ctx, kx_pixmap *pixmap, kx_image *mask);

/* From a drawing of w by h points, as an opaque RGB image of 96 dpi. */
KX_API kx_image *kx_new_image_from_display_list(kx_context *ctx, float w, float h, struct kx_display_list *list);

/* From encoded samples. The image takes compressed over, even when the call throws. decode and colorkey hold two
 * values for each component; they, colorspace, compressed and mask may be NULL. */
KX_API kx_image *kx_new_image_from_compressed_buffer(kx_context *ctx, int w, int h, int bpc, kx_colorspace *colorspace,
                                                     int xres, int yres, int interpolate, int imagemask,
                                                     const float *decode, const int *colorkey,
                                                     kx_compressed_buffer *compressed, kx_image *mask);

/* A new kind of image: a zeroed record of size bytes that begins with a kx_image. */
KX_API kx_image *kx_new_image_of_size(kx_context *ctx, int w, int h, int bpc, kx_colorspace *colorspace, int xres,
                                      int yres, int interpolate, int imagemask, const float *decode,
                                      const int *colorkey, kx_image *mask, size_t size,
                                      kx_image_get_pixmap_fn *get_pixmap, kx_image_get_size_fn *get_size,
                                      kx_image_drop_fn *drop_image);

/* Adds a reference and returns image; dropping the last one frees it with its cached pixmaps. Both accept NULL. */
KX_API kx_image *kx_keep_image(kx_context *ctx, kx_image *image);
KX_API void kx_drop_image(kx_context *ctx, kx_image *image);

/* The reference that a store key holds on an image. */
KX_API kx_image *kx_keep_image_store_key(kx_context *ctx, kx_image *image);
KX_API void kx_drop_image_store_key(kx_context *ctx, kx_image *image);

/* The drop slot of every image; its address names their kind in the store. */
KX_API void kx_drop_image_imp(kx_context *ctx, kx_storable *image);

/* Frees an image at once without calling its drop_image slot. */
KX_API void kx_drop_image_base(kx_context *ctx, kx_image *image);

/* Using images */

/* Returns a new reference to pixels of the image, which may be shared through the store and must not be changed; NULL
 * for a NULL image. Throws when the data cannot be decoded. The last four arguments may be NULL.
 *
 * subarea is the part wanted, in image pixels; more may be delivered. ctm maps the image's unit square to the device;
 * it decides how far the pixels may be reduced, and is changed to place the pixmap that is returned. dw and dh receive
 * the size in device pixels that the pixmap will cover. */
KX_API kx_pixmap *kx_get_pixmap_from_image(kx_context *ctx, kx_image *image, const kx_irect *subarea, kx_matrix *ctm,
                                           int *dw, int *dh);

/* The image's resolution, with missing or implausible values replaced so that the aspect ratio is kept. */
KX_API void kx_image_resolution(const kx_image *image, int *xres, int *yres);

/* The memory that the image holds, in bytes; 0 for NULL. */
KX_API size_t kx_image_size(kx_context *ctx, kx_image *image);

/* The type of the file that begins with these bytes, or KX_IMAGE_TYPE_UNKNOWN. */
KX_API kx_image_type kx_recognize_image_format(kx_context *ctx, const unsigned char start[8]);

/* For those who load images. The getters answer NULL for an image of another kind, and what they return is borrowed. */

/* The encoded data of a compressed image. The setter takes it over, and does not drop earlier data. */
KX_API kx_compressed_buffer *kx_compressed_image_buffer(kx_context *ctx, kx_image *image);
KX_API void kx_set_compressed_image_buffer(kx_context *ctx, kx_image *image, kx_compressed_buffer *compressed);

/* The decoded copy that a loader attached to a compressed image. The setter keeps it and drops the earlier one. */
KX_API kx_pixmap *kx_compressed_image_tile(kx_context *ctx, kx_image *image);
KX_API void kx_set_compressed_image_tile(kx_context *ctx, kx_image *image, kx_pixmap *tile);

/* The pixels of a pixmap image. The setter takes the caller's reference over, and does not drop the earlier one. */
KX_API kx_pixmap *kx_pixmap_image_tile(kx_context *ctx, kx_image *image);
KX_API void kx_set_pixmap_image_tile(kx_context *ctx, kx_image *image, kx_pixmap *tile);

/* Makes a new pixmap from the raw samples of image, which stream delivers already halved l2factor times. subarea,
 * unless NULL, is the part wanted and receives the part delivered. Missing samples are zero, after a warning. */
KX_API kx_pixmap *kx_decomp_image_from_stream(kx_context *ctx, kx_stream *stream, kx_image *image, kx_irect *subarea,
                                              int indexed, int l2factor);

KX_END_C

#endif
