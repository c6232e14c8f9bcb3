/* Readers of image files held in memory.
 *
 * A load function returns a new pixmap, premultiplied when it has alpha. An info function reports the size, the
 * resolution in dots per inch and a new reference to the colour space. All throw when the data is broken.
 */
#ifndef KELVO_IMAGE_READERS_H
#define KELVO_IMAGE_READERS_H

#include "kelvo/colorspace.h"
#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* BMP. */
KX_API kx_pixmap *kx_load_bmp(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_bmp_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);

/* GIF: all frames composed into one picture. */
KX_API kx_pixmap *kx_load_gif(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_gif_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);

/* JPEG. */
KX_API kx_pixmap *kx_load_jpeg(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_jpeg_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                              int *yres, kx_colorspace **cs);

/* JPEG 2000, as a file or a bare codestream. default_cs, unless NULL, is the space that a PDF gives the image. */
KX_API kx_pixmap *kx_load_jpx(kx_context *ctx, const unsigned char *data, size_t len, kx_colorspace *default_cs);
KX_API void kx_load_jpx_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);

/* JPEG-XR is recognised but not supported: these always throw. */
KX_API kx_pixmap *kx_load_jxr(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_jxr_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);

/* PNG. */
KX_API kx_pixmap *kx_load_png(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_png_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);

/* PNM and PAM. A file may hold several images, counted from 0; the first two functions read the first. */
KX_API kx_pixmap *kx_load_pnm(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_pnm_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                             int *yres, kx_colorspace **cs);
KX_API kx_pixmap *kx_load_pnm_subimage(kx_context *ctx, const unsigned char *data, size_t len, int subimage);
KX_API int kx_load_pnm_subimage_count(kx_context *ctx, const unsigned char *data, size_t len);

/* TIFF. A file may hold several images, counted from 0; the first two functions read the first. */
KX_API kx_pixmap *kx_load_tiff(kx_context *ctx, const unsigned char *data, size_t len);
KX_API void kx_load_tiff_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres,
                              int *yres, kx_colorspace **cs);
KX_API kx_pixmap *kx_load_tiff_subimage(kx_context *ctx, const unsigned char *data, size_t len, int subimage);
KX_API int kx_load_tiff_subimage_count(kx_context *ctx, const unsigned char *data, size_t len);

KX_END_C

#endif
