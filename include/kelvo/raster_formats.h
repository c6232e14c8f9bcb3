/*
 * Writing pixmaps and bitmaps as image files.
 *
 * Each format has a band writer, for images that arrive in strips; the caller owns it, and the output must outlive it.
 * A kx_write_ function puts a whole image on an output and leaves that open; a kx_save_ function replaces a file. All
 * throw if the format cannot hold the image or a write fails. Formats go by the number of components, not by the colour
 * space, and store colours without premultiplied alpha.
 */
#ifndef KELVO_RASTER_FORMATS_H
#define KELVO_RASTER_FORMATS_H

#include "kelvo/band_writer.h"
#include "kelvo/bitmap.h"
#include "kelvo/buffer.h"
#include "kelvo/image.h"
#include "kelvo/output.h"
#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* PNG: gray or RGB, with or without alpha, and with the ICC profile if the colour space has one. */
KX_API kx_band_writer *kx_new_png_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_pixmap_as_png(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_png(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/*
 * A PNG file in a buffer that the caller owns, or NULL if there are no pixels. Colours other than device gray and
 * device RGB are converted to RGB with `color_params`, which may be NULL.
 */
KX_API kx_buffer *kx_new_buffer_from_pixmap_as_png(kx_context *ctx, kx_pixmap *pixmap,
                                                   const kx_color_params *color_params);
KX_API kx_buffer *kx_new_buffer_from_image_as_png(kx_context *ctx, kx_image *image,
                                                  const kx_color_params *color_params);

/* PNM: gray (P5) or RGB (P6), without alpha. */
KX_API kx_band_writer *kx_new_pnm_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_pixmap_as_pnm(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_pnm(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/* PAM (P7): any pixmap without spot colours. */
KX_API kx_band_writer *kx_new_pam_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_pixmap_as_pam(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_pam(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/* PBM (P4): a bitmap of one component. A gray pixmap is halftoned first. */
KX_API kx_band_writer *kx_new_pbm_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_bitmap_as_pbm(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap);
KX_API void kx_save_bitmap_as_pbm(kx_context *ctx, const kx_bitmap *bitmap, const char *filename);
KX_API void kx_save_pixmap_as_pbm(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/* PKM: a CMYK bitmap, as a PAM file whose samples are all 0 or 255. A CMYK pixmap is halftoned first. */
KX_API kx_band_writer *kx_new_pkm_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_bitmap_as_pkm(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap);
KX_API void kx_save_bitmap_as_pkm(kx_context *ctx, const kx_bitmap *bitmap, const char *filename);
KX_API void kx_save_pixmap_as_pkm(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/* TGA: gray or RGB, with or without alpha, at most 65535 pixels each way. The band writer takes the bottom row first.
 */
KX_API kx_band_writer *kx_new_tga_band_writer(kx_context *ctx, kx_output *out, int is_bgr);
KX_API void kx_write_pixmap_as_tga(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_tga(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

/* PSD: any pixmap, with its spot colours and its ICC profile. The output must be able to seek. */
KX_API kx_band_writer *kx_new_psd_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_pixmap_as_psd(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_psd(kx_context *ctx, kx_pixmap *pixmap, const char *filename);

KX_END_C

#endif
