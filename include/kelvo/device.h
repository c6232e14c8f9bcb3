/*
 * Devices: the receiving end of all drawing.
 *
 * A producer (a page, a display list, a host) draws by calling the functions below; a device answers them through its
 * slots. To write a device of your own, begin a record with a kx_device, allocate it with kx_new_device_of_size and
 * fill the slots you care about. Empty slots are skipped, and slots may throw.
 *
 * A device is used by one thread at a time: create it, draw, close it, drop it.
 */
#ifndef KELVO_DEVICE_H
#define KELVO_DEVICE_H

#include "kelvo/colorspace.h"
#include "kelvo/geometry.h"
#include "kelvo/image.h"
#include "kelvo/output.h"
#include "kelvo/path.h"
#include "kelvo/shade.h"
#include "kelvo/system.h"
#include "kelvo/text.h"

KX_BEGIN_C

/* Watches and steers a page run or a playback. The host owns it and zeroes it before the run. */
typedef struct kx_progress {
    int abort;         /* Set it to stop the run at the next operator, command or annotation, in the page and in
                          all that it runs, or within milliseconds inside one of them. */
    int progress;      /* The position reached. */
    int progress_max;  /* The upper bound of progress, or -1 when the length of the run is unknown. */
    int errors;        /* How many errors the run has swallowed. */
    int incomplete_ok; /* Set it to tolerate data that has not been loaded yet. */
    int incomplete;    /* How often such data was missed. */
} kx_progress;

/* Bits of kx_device.hints: what a device asks of those who draw on it. */
typedef enum kx_device_hint {
    KX_DEVHINT_DONT_INTERPOLATE_IMAGES = 1, /* Render images without smoothing. */
    KX_DEVHINT_TRACK_SCOPES = 2,            /* Maintain the stack of open clips, masks and groups. */
    KX_DEVHINT_NO_CACHE = 4                 /* A page run forgets the objects it loaded. */
} kx_device_hint;

/* Bits of kx_device.flags. All but the last describe the Type 3 glyph that is being recorded. */
typedef enum kx_device_flag {
    KX_DEVFLAG_MASKED = 1,      /* The glyph is only a shape, painted in the colour of the text. */
    KX_DEVFLAG_COLORED = 2,     /* The glyph sets its own colours. */
    KX_DEVFLAG_UNCACHEABLE = 4, /* The glyph has used state that it did not set. */
    KX_DEVFLAG_FILLCOLOR_UNSET = 8,
    KX_DEVFLAG_STROKECOLOR_UNSET = 16,
    KX_DEVFLAG_STARTCAP_UNSET = 32,
    KX_DEVFLAG_DASHCAP_UNSET = 64,
    KX_DEVFLAG_ENDCAP_UNSET = 128,
    KX_DEVFLAG_LINEJOIN_UNSET = 256,
    KX_DEVFLAG_MITERLIMIT_UNSET = 512,
    KX_DEVFLAG_LINEWIDTH_UNSET = 1024,
    KX_DEVFLAG_GLYPH_BBOX_SET = 2048,    /* kx_device.glyph_bbox holds the box that the glyph declared. */
    KX_DEVFLAG_GRIDFIT_AS_TILED = 0x1000 /* For kx_render_flags: fit images to the pixel grid so that they abut. */
} kx_device_flag;

typedef enum kx_scope_kind {
    KX_SCOPE_CLIP_PATH = 1,
    KX_SCOPE_CLIP_STROKE_PATH = 2,
    KX_SCOPE_CLIP_TEXT = 4,
    KX_SCOPE_CLIP_STROKE_TEXT = 8,
    KX_SCOPE_CLIP_IMAGE_MASK = 0x10,
    KX_SCOPE_MASK_DEFINING = 0x20, /* Between kx_begin_mask and kx_end_mask. */
    KX_SCOPE_MASK = 0x40,          /* From kx_end_mask to the kx_pop_clip that ends the mask. */
    KX_SCOPE_GROUP = 0x80
} kx_scope_kind;

/* One open clip, mask or group of a device that has KX_DEVHINT_TRACK_SCOPES. */
typedef struct kx_device_scope {
    kx_rect scissor; /* The bounds of this scope within those of the scopes around it. */
    int kind;        /* A kx_scope_kind. */
    int user;        /* Starts at 0; the device may keep a number here. */
} kx_device_scope;

typedef struct kx_device kx_device;

/* Each slot does what the function of the same name describes. */
struct kx_device {
    int refs;
    int hints;
    int flags;

    void (*close_device)(kx_context *ctx, kx_device *dev);
    void (*drop_device)(kx_context *ctx, kx_device *dev); /* Releases the derived record's own fields. */

    void (*fill_path)(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                      kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params);
    void (*stroke_path)(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                        kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                        const kx_color_params *color_params);
    void (*clip_path)(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                      kx_rect scissor);
    void (*clip_stroke_path)(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                             kx_matrix ctm, kx_rect scissor);

    void (*fill_text)(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                      const float *color, float alpha, const kx_color_params *color_params);
    void (*stroke_text)(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                        kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                        const kx_color_params *color_params);
    void (*clip_text)(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect scissor);
    void (*clip_stroke_text)(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                             kx_matrix ctm, kx_rect scissor);
    void (*ignore_text)(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm);

    void (*fill_shade)(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                       const kx_color_params *color_params);
    void (*fill_image)(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                       const kx_color_params *color_params);
    void (*fill_image_mask)(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                            const float *color, float alpha, const kx_color_params *color_params);
    void (*clip_image_mask)(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect scissor);

    void (*pop_clip)(kx_context *ctx, kx_device *dev);

    void (*begin_mask)(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                       const float *backdrop, const kx_color_params *color_params);
    void (*end_mask)(kx_context *ctx, kx_device *dev);
    void (*begin_group)(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                        int knockout, int blendmode, float alpha);
    void (*end_group)(kx_context *ctx, kx_device *dev);
    int (*begin_tile)(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep,
                      kx_matrix ctm, int id);
    void (*end_tile)(kx_context *ctx, kx_device *dev);

    void (*render_flags)(kx_context *ctx, kx_device *dev, int set, int clear);
    void (*set_default_colorspaces)(kx_context *ctx, kx_device *dev, kx_default_colorspaces *defaults);
    void (*begin_layer)(kx_context *ctx, kx_device *dev, const char *name);
    void (*end_layer)(kx_context *ctx, kx_device *dev);

    kx_rect glyph_bbox; /* See KX_DEVFLAG_GLYPH_BBOX_SET. */

    /* The library maintains the rest. A device may read it, and write the user word of the top scope. */
    int error_depth; /* After a failed scope: the closing calls still to come before its error is thrown. */
    char error_message[256];
    int scope_len;
    int scope_cap;
    kx_device_scope *scopes;
    int error_scope_len; /* What scope_len was outside the failed scope. */
    int error_code; /* What its end throws: KX_ERROR_MEMORY or KX_ERROR_ABORT as they came, else KX_ERROR_GENERIC. */
};

/* Allocates a zeroed record of `size` bytes that begins with a kx_device. The caller owns the one reference. */
KX_API kx_device *kx_new_device_of_size(kx_context *ctx, size_t size);
KX_API kx_device *kx_keep_device(kx_context *ctx, kx_device *dev);

/* Lets the device finish its output. Afterwards it ignores all drawing, even if closing threw. NULL is ignored. */
KX_API void kx_close_device(kx_context *ctx, kx_device *dev);

/* Gives up a reference. Freeing a device that has a close slot and was never closed gives a warning. */
KX_API void kx_drop_device(kx_context *ctx, kx_device *dev);

/* Set or clear kx_device_hint bits. */
KX_API void kx_enable_device_hints(kx_context *ctx, kx_device *dev, int hints);
KX_API void kx_disable_device_hints(kx_context *ctx, kx_device *dev, int hints);

/* The bounds of the innermost open scope; infinite if there is none or the device does not track scopes. */
KX_API kx_rect kx_device_current_scissor(kx_context *ctx, kx_device *dev);

/*
 * Painting. `ctm` maps the object to device space (an image fills the unit square), and `color` has one value for each
 * component of `colorspace`. Errors of the device are thrown at once.
 */
KX_API void kx_fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                         kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *color_params);
KX_API void kx_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                           kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                           const kx_color_params *color_params);
KX_API void kx_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                         const float *color, float alpha, const kx_color_params *color_params);
KX_API void kx_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                           kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                           const kx_color_params *color_params);
KX_API void kx_fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                          const kx_color_params *color_params);
KX_API void kx_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                          const kx_color_params *color_params);
KX_API void kx_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm,
                               kx_colorspace *colorspace, const float *color, float alpha,
                               const kx_color_params *color_params);

/* Reports invisible text, which only matters to text extraction. */
KX_API void kx_ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm);

/*
 * Scopes. The opening calls and kx_end_mask never throw. When one of them fails, the device skips everything up to the
 * matching closing call (kx_pop_clip, kx_end_group or kx_end_tile), which throws the message as KX_ERROR_GENERIC.
 *
 * The clips confine what follows to a shape until kx_pop_clip. `scissor` promises that nothing will be drawn outside
 * it.
 */
KX_API void kx_clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                         kx_rect scissor);
KX_API void kx_clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                                kx_matrix ctm, kx_rect scissor);
KX_API void kx_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect scissor);
KX_API void kx_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                                kx_matrix ctm, kx_rect scissor);
KX_API void kx_clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect scissor);
KX_API void kx_pop_clip(kx_context *ctx, kx_device *dev);

/*
 * What is drawn between these two calls becomes a soft mask, by its luminosity over `backdrop` or by its alpha. The
 * mask applies to what follows until kx_pop_clip.
 */
KX_API void kx_begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                          const float *backdrop, const kx_color_params *color_params);
KX_API void kx_end_mask(kx_context *ctx, kx_device *dev);

/* A transparency group (ISO 32000-1, 11.4). `colorspace` may be NULL. */
KX_API void kx_begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                           int knockout, int blendmode, float alpha);
KX_API void kx_end_group(kx_context *ctx, kx_device *dev);

/*
 * What is drawn up to kx_end_tile is a pattern cell with the bounds `view`, repeated over `area`; both are in pattern
 * space, which `ctm` maps to device space. A nonzero `id` lets the device cache the cell. If kx_begin_tile_id answers
 * nonzero the device has it already, and the caller may go straight to kx_end_tile.
 */
KX_API void kx_begin_tile(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep,
                          kx_matrix ctm);
KX_API int kx_begin_tile_id(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep,
                            kx_matrix ctm, int id);
KX_API void kx_end_tile(kx_context *ctx, kx_device *dev);

/* The next four reach the device even inside a failed scope and after it has been closed. */

/* Sets and clears rendering flags such as KX_DEVFLAG_GRIDFIT_AS_TILED. */
KX_API void kx_render_flags(kx_context *ctx, kx_device *dev, int set, int clear);

/* Tells the device which colour spaces stand in for the device spaces from here on. */
KX_API void kx_set_default_colorspaces(kx_context *ctx, kx_device *dev, kx_default_colorspaces *defaults);

/* Bracket the content of a named layer. */
KX_API void kx_begin_layer(kx_context *ctx, kx_device *dev, const char *name);
KX_API void kx_end_layer(kx_context *ctx, kx_device *dev);

/*
 * A device that measures where a run paints. It empties *result, which must outlive it, and grows it by generous bounds
 * of everything painted, within the clips in force. The caller owns the device.
 */
KX_API kx_device *kx_new_bbox_device(kx_context *ctx, kx_rect *result);

/*
 * A device that writes each call to `out` as an XML element, without a declaration or a root element. The caller owns
 * the device, and the output must outlive it.
 */
KX_API kx_device *kx_new_trace_device(kx_context *ctx, kx_output *out);

KX_END_C

#endif
