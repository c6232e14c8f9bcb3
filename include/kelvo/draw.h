/* Rendering into pixmaps: anti-aliasing settings, the draw device, and the scaler and shading painter beneath it. */
#ifndef KELVO_DRAW_H
#define KELVO_DRAW_H

#include <stdint.h>

#include "kelvo/colorspace.h"
#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/pixmap.h"
#include "kelvo/shade.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* Anti-aliasing
 *
 * A level from 0 (none) to 8 (the default) is the number of bits of coverage, rounded up to an even number. Two more
 * levels draw graphics without anti-aliasing by a fixed rule; any other number counts as the nearer of 0 and 8. Text
 * is not anti-aliased at any level above 8. The settings belong to one context, a clone starts with a copy, and a draw
 * device keeps those that held when it was made.
 */

enum {
    KX_AA_CENTER_OF_PIXEL = 9,   /* a pixel is painted when its centre lies inside the shape */
    KX_AA_ANY_PART_OF_PIXEL = 10 /* a pixel is painted when the shape touches it */
};

/* The level for graphics, under both of its names, and the level for text. */
KX_API int kx_aa_level(kx_context *ctx);
KX_API int kx_graphics_aa_level(kx_context *ctx);
KX_API int kx_text_aa_level(kx_context *ctx);

/* Both of these set the level for graphics and for text; to give text another, call kx_set_text_aa_level afterwards. */
KX_API void kx_set_aa_level(kx_context *ctx, int level);
KX_API void kx_set_graphics_aa_level(kx_context *ctx, int level);
KX_API void kx_set_text_aa_level(kx_context *ctx, int level);

/* The width, in pixels, to which thinner strokes are widened; 0 at first. Both accept a NULL context. */
KX_API float kx_graphics_min_line_width(kx_context *ctx);
KX_API void kx_set_graphics_min_line_width(kx_context *ctx, float width);

/* The draw device
 *
 * Each constructor returns a device, which the caller closes and drops, that renders into dest with `transform` applied
 * after the matrix of every call. The device does not keep dest, which must outlive it. They throw when dest has more
 * than KX_MAX_COLORS colour components.
 */

/* The plain draw device, over the whole of dest. */
KX_API kx_device *kx_new_draw_device(kx_context *ctx, kx_matrix transform, kx_pixmap *dest);

/* Paints only inside clip, unless that is NULL or infinite. */
KX_API kx_device *kx_new_draw_device_with_bbox(kx_context *ctx, kx_matrix transform, kx_pixmap *dest,
                                               const kx_irect *clip);

/* Shows colours as they would come out in the space proof, unless that is NULL. */
KX_API kx_device *kx_new_draw_device_with_proof(kx_context *ctx, kx_matrix transform, kx_pixmap *dest,
                                                kx_colorspace *proof);
KX_API kx_device *kx_new_draw_device_with_bbox_proof(kx_context *ctx, kx_matrix transform, kx_pixmap *dest,
                                                     const kx_irect *clip, kx_colorspace *proof);

/* For rendering a Type 3 glyph: images are scaled without being fitted to the pixel grid. */
KX_API kx_device *kx_new_draw_device_type3(kx_context *ctx, kx_matrix transform, kx_pixmap *dest);

/* How a page is to be rendered. */
typedef struct kx_draw_options {
    int rotate;                     /* degrees */
    int x_resolution, y_resolution; /* dots per inch */
    int width, height;              /* of the unrotated page, in pixels; 0 to derive it */
    kx_colorspace *colorspace;      /* borrowed */
    int alpha;
    int graphics, text_graphics; /* anti-aliasing levels */
} kx_draw_options;

/*
 * Fills and returns `options` from a comma-separated string, which may be NULL. The keys are rotate, resolution,
 * x-resolution, y-resolution, width, height, colorspace (gray, grey, mono, rgb or cmyk), alpha, and graphics and text
 * (aa0 to aa8, cop or app). The defaults are 96 dpi, RGB without alpha and the context's anti-aliasing. Throws for an
 * unknown colour space. Warns of an item with another key, a number that does not parse and an alpha that is neither
 * yes nor no; what such an item sets stays as it was.
 */
KX_API kx_draw_options *kx_parse_draw_options(kx_context *ctx, kx_draw_options *options, const char *string);

/*
 * Makes a pixmap for a page of the given box, transparent or white, and a draw device over it. The caller owns the
 * device and *pixmap, which is NULL when the call throws.
 */
KX_API kx_device *kx_new_draw_device_with_options(kx_context *ctx, const kx_draw_options *options, kx_rect mediabox,
                                                  kx_pixmap **pixmap);

/* Scaling and shading */

/*
 * Resamples src into a new pixmap that covers w x h pixels from (x, y), cut to clip unless that is NULL. A negative
 * size mirrors, and a size under one pixel counts as one. The result gains an alpha when its edges fall between
 * pixels. Returns NULL when it would be empty, or when a position or size is not a number or lies beyond 2^24.
 */
KX_API kx_pixmap *kx_scale_pixmap(kx_context *ctx, const kx_pixmap *src, float x, float y, float w, float h,
                                  const kx_irect *clip);

/* Bit i set leaves colour component i of the destination as it is. 0 means no overprint. */
typedef uint32_t kx_overprint_mask;

/*
 * Paints a shade, under its own matrix followed by ctm, into the part of dest that lies in box. Its colours are taken
 * to be in override_cs unless that is NULL. params and overprint may be NULL. Throws when the colours cannot be
 * converted, the mesh cannot be read or dest has more than KX_MAX_COLORS colour components.
 */
KX_API void kx_paint_shade(kx_context *ctx, kx_shade *shade, kx_colorspace *override_cs, kx_matrix ctm, kx_pixmap *dest,
                           const kx_color_params *params, kx_irect box, const kx_overprint_mask *overprint);

KX_END_C

#endif
