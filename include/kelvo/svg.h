/*
 * SVG 1.1, in and out.
 *
 * The reader draws plain shapes in flat colours: svg, g, use, symbol, path, rect, circle, ellipse, line, polyline and
 * polygon, with their presentation attributes. It skips style sheets, the style attribute, text, images, clips, masks
 * and dashes, and a viewBox does not scale. A transform or colour that it cannot read is ignored with a warning, and so
 * is path data with an error, whose path is not drawn; the rest of the drawing is drawn. Nesting beyond 256 levels and
 * "use" elements that multiply beyond ten million end the drawing with an error.
 */
#ifndef KELVO_SVG_H
#define KELVO_SVG_H

#include "kelvo/buffer.h"
#include "kelvo/device.h"
#include "kelvo/display_list.h"
#include "kelvo/document.h"
#include "kelvo/image.h"
#include "kelvo/output.h"
#include "kelvo/system.h"
#include "kelvo/writer.h"

KX_BEGIN_C

/* Reading */

/* For kx_register_document_handler: opens "svg" and "image/svg+xml" as a document of one page. */
KX_API extern const kx_document_handler svg_document_handler;

/*
 * Records the drawing in `buffer` as a list that the caller owns, and stores its size in points in *width and *height.
 * Throws if the drawing cannot be read.
 */
KX_API kx_display_list *kx_new_display_list_from_svg(kx_context *ctx, kx_buffer *buffer, float *width, float *height);

/* The same as a scalable image, which the caller owns. */
KX_API kx_image *kx_new_image_from_svg(kx_context *ctx, kx_buffer *buffer);

/* Writing */

typedef enum kx_svg_text_format {
    KX_SVG_TEXT_AS_PATH, /* Glyph outlines, each defined once: the exact look. */
    KX_SVG_TEXT_AS_TEXT  /* Text elements: searchable, but shown in the viewer's fonts. */
} kx_svg_text_format;

/*
 * A device that writes one page of this size in points to `out`, starting at once. With `reuse_images` an image that is
 * drawn again is not embedded again. Shadings become images of one pixel per point; blend modes are not written.
 * The caller owns the device and closes it to finish the file; the output must outlive it. Throws if writing fails.
 */
KX_API kx_device *kx_new_svg_device(kx_context *ctx, kx_output *out, float page_width, float page_height,
                                    kx_svg_text_format text_format, int reuse_images);

/*
 * A writer that puts each page into a file of its own, named by kx_format_output_path from `path` (NULL means
 * "out-%04d.svg"). Its options are "text=text", "text=path" and "no-reuse-images". The caller owns it.
 */
KX_API kx_document_writer *kx_new_svg_writer(kx_context *ctx, const char *path, const char *options);

/* Describes those options, for a host's help text. */
KX_API extern const char *const kx_svg_write_options_usage;

KX_END_C

#endif
