// The slots of the draw device. kelvo/device.h says what each does.
#pragma once

#include "render/device/device.h"

// A nonzero `even_odd` picks the even-odd rule, and zero the nonzero winding rule. A path with no
// pixels in the scissor paints nothing.
void kx_draw_fill_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params);
// Lines too thin for the sampling are widened, so hairlines stay visible at small scales.
void kx_draw_stroke_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params);
// A path that the rasteriser finds to be a rectangle becomes a plain scissor, with no mask to
// apply.
void kx_draw_clip_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_rect scissor);
void kx_draw_clip_stroke_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect scissor);

// Glyphs too large for bitmaps are traced and painted as paths are.
void kx_draw_fill_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params);
void kx_draw_stroke_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params);
void kx_draw_clip_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, kx_matrix ctm, kx_rect scissor);
void kx_draw_clip_stroke_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect scissor);

// With an alpha below 1 the shade goes through a layer of its own first.
void kx_draw_fill_shade(kx_context *ctx, kx_draw_device &dev, kx_shade *shade, kx_matrix ctm, float alpha,
                        const kx_color_params *params);
// Nothing is decoded if alpha is 0 or the image lies outside the scissor.
void kx_draw_fill_image(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm, float alpha,
                        const kx_color_params *params);
// The image gives only the coverage; the colour is resolved for the destination once and painted
// through it.
void kx_draw_fill_image_mask(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm,
                             kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params);
// An image without width or height clips everything away.
void kx_draw_clip_image_mask(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm, kx_rect scissor);

// The clips for paths and image masks push a state even if nothing remains visible, so each of
// them needs its own call of this.
void kx_draw_pop_clip(kx_context *ctx, kx_draw_device &dev);
// Until the mask ends, drawing stays off the layers below it.
void kx_draw_begin_mask(kx_context *ctx, kx_draw_device &dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                        const float *backdrop, const kx_color_params *params);
void kx_draw_end_mask(kx_context *ctx, kx_draw_device &dev);

// A group is also an element of the group around it. Its state stays on top until the closing
// call, which pops it and then merges any knockout state beneath.
void kx_draw_begin_group(kx_context *ctx, kx_draw_device &dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                         int knockout, int blendmode, float alpha);
void kx_draw_end_group(kx_context *ctx, kx_draw_device &dev);

int kx_draw_begin_tile(kx_context *ctx, kx_draw_device &dev, kx_rect area, kx_rect view, float xstep, float ystep,
                       kx_matrix ctm, int id);
void kx_draw_end_tile(kx_context *ctx, kx_draw_device &dev);
