/* SVG drawings. */
#ifndef KELVO_SVG_H
#define KELVO_SVG_H

#include "kelvo/buffer.h"
#include "kelvo/display_list.h"
#include "kelvo/system.h"

KX_BEGIN_C

/*
 * Records the drawing in `buffer` as a list that the caller owns, and stores its size in points in *width and *height.
 * Throws if the drawing cannot be read.
 */
KX_API kx_display_list *kx_new_display_list_from_svg(kx_context *ctx, kx_buffer *buffer, float *width, float *height);

KX_END_C

#endif
