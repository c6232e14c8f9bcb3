// The device that measures where a run paints.

#include "kelvo/device.h"

#include "document/devices/device.h"

#include <array>

namespace {

// Clips 1 to 96 are stored at indexes 0 to 95; deeper ones are merely counted.
constexpr int max_clip_depth = 96;

// The record starts zeroed, so no clip is open and nothing is ignored. Opening calls push onto
// `clips`, painting calls grow `*result` by what the innermost clip lets through, and mask
// definitions and tile cells switch the measuring off through `ignore`.
struct kx_bbox_device : kx_device {
    // Belongs to the caller and is written during painting, so it must stay valid while the device
    // is in use.
    kx_rect *result;
    int top; // The open clips, including those too deep to be stored.
    std::array<kx_rect, max_clip_depth> clips;
    int ignore; // The open mask definitions and tile cells.
};

kx_bbox_device &self(kx_device *dev)
{
    return *static_cast<kx_bbox_device *>(dev);
}

// Looking at the innermost clip is enough, because clip() stores each one already cut by those
// around it. Needs `top` to be at most max_clip_depth, as it indexes the array.
kx_rect within_clips(const kx_bbox_device &bbox, kx_rect rect)
{
    return bbox.top > 0 ? kx_intersect_rect(rect, bbox.clips[bbox.top - 1]) : rect;
}

void paint(kx_device *dev, kx_rect rect)
{
    kx_bbox_device &bbox = self(dev);
    // With 97 clips open, within_clips would read past the array, so painting that deep adds
    // nothing to the result.
    if (bbox.top <= max_clip_depth && bbox.ignore == 0)
        *bbox.result = kx_union_rect(*bbox.result, within_clips(bbox, rect));
}

void clip(kx_device *dev, kx_rect rect)
{
    kx_bbox_device &bbox = self(dev);
    // A clip spanning 50 to 150 inside one spanning 0 to 100 is stored as 50 to 100. The count
    // rises even when there is no room to store, so that the matching pop_clip stays balanced.
    if (bbox.top < max_clip_depth)
        bbox.clips[bbox.top] = within_clips(bbox, rect);
    ++bbox.top;
}

// Colour and alpha are not looked at, so a fully transparent fill still counts as painted.
void fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int, kx_matrix ctm, kx_colorspace *, const float *,
               float, const kx_color_params *)
{
    paint(dev, kx_bound_path(ctx, path, nullptr, ctm));
}

void stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm,
                 kx_colorspace *, const float *, float, const kx_color_params *)
{
    paint(dev, kx_bound_path(ctx, path, stroke, ctm));
}

// The scissor argument is unused here and in the other clip functions; the bounds of the shape
// alone make the clip.
void clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int, kx_matrix ctm, kx_rect)
{
    clip(dev, kx_bound_path(ctx, path, nullptr, ctm));
}

void clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                      kx_matrix ctm, kx_rect)
{
    clip(dev, kx_bound_path(ctx, path, stroke, ctm));
}

void fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *, const float *,
               float, const kx_color_params *)
{
    paint(dev, kx_bound_text(ctx, text, nullptr, ctm));
}

void stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm,
                 kx_colorspace *, const float *, float, const kx_color_params *)
{
    paint(dev, kx_bound_text(ctx, text, stroke, ctm));
}

void clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect)
{
    clip(dev, kx_bound_text(ctx, text, nullptr, ctm));
}

void clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                      kx_matrix ctm, kx_rect)
{
    clip(dev, kx_bound_text(ctx, text, stroke, ctm));
}

void fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float, const kx_color_params *)
{
    paint(dev, kx_bound_shade(ctx, shade, ctm));
}

void fill_image(kx_context *, kx_device *dev, kx_image *, kx_matrix ctm, float, const kx_color_params *)
{
    paint(dev, kx::image_bounds(ctm));
}

void fill_image_mask(kx_context *, kx_device *dev, kx_image *, kx_matrix ctm, kx_colorspace *, const float *, float,
                     const kx_color_params *)
{
    paint(dev, kx::image_bounds(ctm));
}

void clip_image_mask(kx_context *, kx_device *dev, kx_image *, kx_matrix ctm, kx_rect)
{
    clip(dev, kx::image_bounds(ctm));
}

// Also closes groups, since begin_group opens a clip. A surplus call warns and leaves `top` at 0,
// so it cannot become a negative index.
void pop_clip(kx_context *ctx, kx_device *dev)
{
    if (self(dev).top > 0)
        --self(dev).top;
    else
        kx_warn(ctx, "unexpected pop clip");
}

// Opens two things that end apart: end_mask lowers `ignore`, while the clip to `area` stays for
// what is drawn through the mask, until a pop_clip. From zero, `top` and `ignore` go to 1 and 1,
// then 1 and 0, then 0 and 0.
void begin_mask(kx_context *, kx_device *dev, kx_rect area, int, kx_colorspace *, const float *,
                const kx_color_params *)
{
    clip(dev, area);
    ++self(dev).ignore;
}

void begin_group(kx_context *, kx_device *dev, kx_rect area, kx_colorspace *, int, int, int, float)
{
    clip(dev, area);
}

int begin_tile(kx_context *, kx_device *dev, kx_rect area, kx_rect, float, float, kx_matrix ctm, int)
{
    // The whole tiled area counts once, and has to be painted before `ignore` rises, or paint()
    // would skip it. The cell's own drawing is then ignored.
    paint(dev, kx_transform_rect(area, ctm));
    ++self(dev).ignore;
    return 0;
}

void stop_ignoring(kx_context *, kx_device *dev)
{
    --self(dev).ignore;
}

void drop_device(kx_context *ctx, kx_device *dev)
{
    if (self(dev).top > 0)
        kx_warn(ctx, "items left on stack in bbox device: %d", self(dev).top);
}

} // namespace

// Slots that are not set here, such as ignore_text, stay null and are skipped by the calling
// functions, so ignored text does not enlarge the result.
kx_device *kx_new_bbox_device(kx_context *ctx, kx_rect *result)
{
    auto *dev = kx::new_device<kx_bbox_device>(ctx);
    dev->drop_device = drop_device;
    dev->fill_path = fill_path;
    dev->stroke_path = stroke_path;
    dev->clip_path = clip_path;
    dev->clip_stroke_path = clip_stroke_path;
    dev->fill_text = fill_text;
    dev->stroke_text = stroke_text;
    dev->clip_text = clip_text;
    dev->clip_stroke_text = clip_stroke_text;
    dev->fill_shade = fill_shade;
    dev->fill_image = fill_image;
    dev->fill_image_mask = fill_image_mask;
    dev->clip_image_mask = clip_image_mask;
    dev->pop_clip = pop_clip;
    dev->begin_mask = begin_mask;
    dev->end_mask = stop_ignoring;
    dev->begin_group = begin_group;
    dev->end_group = pop_clip;
    dev->begin_tile = begin_tile;
    dev->end_tile = stop_ignoring;

    // The rectangle is emptied at once, so a run that paints nothing leaves it empty whatever it
    // held before.
    dev->result = result;
    *result = kx_empty_rect;
    return dev;
}
