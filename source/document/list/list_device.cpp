// The device that records each call as a command of a display list.

#include "document/devices/device.h"
#include "document/list/recorder.h"
#include "kelvo/blend.h"

#include <memory>

namespace kx::list {
namespace {

// Turns device calls into commands for a display list. Each slot function works out the bounds of
// what it draws, packs flags and small numbers into a header, and hands both to the recorder in a
// `Call`, together with the matrix, paint, stroke and operand that its command needs. Bounds are
// stored with the call's own matrix already applied, except for a tile's, so that the player has
// to apply just the matrix of the playback. `kx_new_list_device` installs the functions and ties
// the recorder to its list.
struct kx_list_device : kx_device {
    // Constructed in place at the end of `kx_new_list_device`, so it must not be used before that.
    Recorder recorder;
};

// The cast holds because the callers are installed on devices that `kx_new_list_device` made. A
// `Call` carries pointers to parameters and locals of the slot function, so they are good only
// until this returns.
void kx_list_append_command(kx_context *ctx, kx_device *dev, const Call &call)
{
    static_cast<kx_list_device *>(dev)->recorder.append(ctx, call);
}

// The rect includes `ctm`, while the path is recorded untransformed beside the matrix. A path from
// 0 to 10 under a scale of 2 gets a rect from 0 to 20; played back at a scale of 3, the rect
// becomes 0 to 60, and the path reaches the same place through the joined scale of 6.
void fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
               kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    // `even_odd` has one bit in the header, so the int is reduced to 0 or 1 first; a plain 2 would
    // be stored as 0.
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_FILL_PATH, .even_odd = even_odd != 0},
                                .rect = kx_bound_path(ctx, path, nullptr, ctm),
                                .ctm = &ctm,
                                .paint = Paint{colorspace, color},
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = path});
}

// The bounds take the stroke into account. With those of the bare path, playback could cull a line
// whose width still reaches into the area.
void stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm,
                 kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_STROKE_PATH},
                                .rect = kx_bound_path(ctx, path, stroke, ctm),
                                .ctm = &ctm,
                                .stroke = stroke,
                                .paint = Paint{colorspace, color},
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = path});
}

// The scissor is not recorded by itself. It narrows the rect, and the player passes that rect to
// the device as the scissor: a path from 0 to 100 with a scissor from 50 to 150 is played with 50
// to 100.
void clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect scissor)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_CLIP_PATH, .even_odd = even_odd != 0},
                                .rect = kx_intersect_rect(kx_bound_path(ctx, path, nullptr, ctm), scissor),
                                .ctm = &ctm,
                                .operand = path});
}

void clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                      kx_matrix ctm, kx_rect scissor)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_CLIP_STROKE_PATH},
                                .rect = kx_intersect_rect(kx_bound_path(ctx, path, stroke, ctm), scissor),
                                .ctm = &ctm,
                                .stroke = stroke,
                                .operand = path});
}

// Also serves `fill_text`, which passes a null stroke. The command must then be the fill, because
// the player draws a stroke command with whatever stroke state it holds, which may come from an
// earlier command.
void stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm,
                 kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = stroke ? KX_CMD_STROKE_TEXT : KX_CMD_FILL_TEXT},
                                .rect = kx_bound_text(ctx, text, stroke, ctm),
                                .ctm = &ctm,
                                .stroke = stroke,
                                .paint = Paint{colorspace, color},
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = text});
}

void fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
               const float *color, float alpha, const kx_color_params *color_params)
{
    stroke_text(ctx, dev, text, nullptr, ctm, colorspace, color, alpha, color_params);
}

// Shared with `clip_text` in the same way: a null stroke selects the command that is played
// without a stroke state. The scissor ends up in the rect, as for paths.
void clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                      kx_matrix ctm, kx_rect scissor)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = stroke ? KX_CMD_CLIP_STROKE_TEXT : KX_CMD_CLIP_TEXT},
                                .rect = kx_intersect_rect(kx_bound_text(ctx, text, stroke, ctm), scissor),
                                .ctm = &ctm,
                                .stroke = stroke,
                                .operand = text});
}

void clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect scissor)
{
    clip_stroke_text(ctx, dev, text, nullptr, ctm, scissor);
}

// Carries no paint, since playback passes on just the text and the matrix. It still has bounds and
// is culled like text that is painted.
void ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_IGNORE_TEXT},
                                .rect = kx_bound_text(ctx, text, nullptr, ctm),
                                .ctm = &ctm,
                                .operand = text});
}

// No colour goes along: the player gives the device the shade with its alpha and colour parameters
// alone.
void fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                const kx_color_params *color_params)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_FILL_SHADE},
                                .rect = kx_bound_shade(ctx, shade, ctm),
                                .ctm = &ctm,
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = shade});
}

void fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                const kx_color_params *color_params)
{
    // The box comes from the matrix alone; the pixel size of the image does not enter into it.
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_FILL_IMAGE},
                                .rect = image_bounds(ctm),
                                .ctm = &ctm,
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = image});
}

// Unlike `fill_image`, this needs a paint, because the player passes a colour space and colour
// along with the mask.
void fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                     const float *color, float alpha, const kx_color_params *color_params)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_FILL_IMAGE_MASK},
                                .rect = image_bounds(ctm),
                                .ctm = &ctm,
                                .paint = Paint{colorspace, color},
                                .alpha = alpha,
                                .color_params = color_params,
                                .operand = image});
}

void clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect scissor)
{
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_CLIP_IMAGE_MASK},
                                .rect = kx_intersect_rect(image_bounds(ctm), scissor),
                                .ctm = &ctm,
                                .operand = image});
}

// No matrix is recorded, so `area` is taken to be in the coordinates of the list, and playback
// transforms it by its own matrix only. The scope opened here runs past `end_mask` up to the
// matching `pop_clip`, which is where the player counts it as closed.
void begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                const float *backdrop, const kx_color_params *color_params)
{
    // A missing backdrop needs its own bit: the player otherwise passes the colour held in its
    // state, which may stem from an earlier command, and could not tell that there was none.
    kx_list_append_command(
        ctx, dev,
        Call{.header = {.command = KX_CMD_BEGIN_MASK, .luminosity = luminosity != 0, .no_backdrop = !backdrop},
             .rect = area,
             .paint = Paint{colorspace, backdrop},
             .color_params = color_params});
}

void begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated, int knockout,
                 int blendmode, float alpha)
{
    kx_list_header header{.command = KX_CMD_BEGIN_GROUP, .isolated = isolated != 0, .knockout = knockout != 0};
    // The header has four bits for the mode, so 16 would be cut to 0 and 17 to 1. A value out of
    // range leaves the default of 0 instead.
    if (blendmode >= KX_BLEND_NORMAL && blendmode <= KX_BLEND_LUMINOSITY)
        header.blendmode = blendmode;
    // The colour space of the group travels as the operand and not as paint, so the space that
    // later commands inherit for their colours is not changed by it.
    kx_list_append_command(ctx, dev, Call{.header = header, .rect = area, .alpha = alpha, .operand = colorspace});
}

// `area` is recorded as it comes, without `ctm`, and the player likewise passes it on
// untransformed next to the joined matrix.
int begin_tile(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep, kx_matrix ctm,
               int id)
{
    // Lives on the stack, so its contents have to be in the list by the time the append returns.
    const Tile tile{view, xstep, ystep, id};
    kx_list_append_command(ctx, dev,
                           Call{.header = {.command = KX_CMD_BEGIN_TILE}, .rect = area, .ctm = &ctm, .operand = &tile});
    // Zero tells the caller that the tile is not cached, so that its contents are drawn and thus
    // recorded. Whether they can be skipped is settled at playback, by the device that is then in
    // use.
    return 0;
}

// One header bit tells setting from clearing, so only a call that does exactly one of them to this
// one flag is recorded. Setting it alone stores 1 and clearing it alone stores 0; other
// combinations add no command.
void render_flags(kx_context *ctx, kx_device *dev, int set, int clear)
{
    const bool sets = set == KX_DEVFLAG_GRIDFIT_AS_TILED && clear == 0;
    const bool clears = set == 0 && clear == KX_DEVFLAG_GRIDFIT_AS_TILED;
    if (sets || clears)
        kx_list_append_command(ctx, dev, Call{.header = {.command = KX_CMD_RENDER_FLAGS, .gridfit_as_tiled = sets}});
}

// This command has no rect, so it is never culled for its own position, only along with a culled
// scope or a cached tile around it.
void set_default_colorspaces(kx_context *ctx, kx_device *dev, kx_default_colorspaces *defaults)
{
    kx_list_append_command(ctx, dev, Call{.header = {.command = KX_CMD_SET_DEFAULT_COLORSPACES}, .operand = defaults});
}

void begin_layer(kx_context *ctx, kx_device *dev, const char *name)
{
    // A null name is replaced by a real string, because the reader measures the name with strlen.
    kx_list_append_command(ctx, dev, Call{.header = {.command = KX_CMD_BEGIN_LAYER}, .operand = name ? name : ""});
}

// The slots that take no arguments differ in the command code alone. As a template parameter it
// yields a separate function for each slot, with the signature that the slot needs.
template <kx_list_command command>
void without_arguments(kx_context *ctx, kx_device *dev)
{
    kx_list_append_command(ctx, dev, Call{.header = {.command = command}});
}

} // namespace
} // namespace kx::list

kx_device *kx_new_list_device(kx_context *ctx, kx_display_list *list)
{
    using namespace kx::list;

    // Checked before the device is made, so nothing has to be released on this throw.
    if (!list)
        kx_throw(ctx, KX_ERROR_GENERIC, "no display list to record into");
    auto *dev = kx::new_device<kx_list_device>(ctx);
    dev->fill_path = fill_path;
    dev->stroke_path = stroke_path;
    dev->clip_path = clip_path;
    dev->clip_stroke_path = clip_stroke_path;
    dev->fill_text = fill_text;
    dev->stroke_text = stroke_text;
    dev->clip_text = clip_text;
    dev->clip_stroke_text = clip_stroke_text;
    dev->ignore_text = ignore_text;
    dev->fill_shade = fill_shade;
    dev->fill_image = fill_image;
    dev->fill_image_mask = fill_image_mask;
    dev->clip_image_mask = clip_image_mask;
    dev->pop_clip = without_arguments<KX_CMD_POP_CLIP>;
    dev->begin_mask = begin_mask;
    dev->end_mask = without_arguments<KX_CMD_END_MASK>;
    dev->begin_group = begin_group;
    dev->end_group = without_arguments<KX_CMD_END_GROUP>;
    dev->begin_tile = begin_tile;
    dev->end_tile = without_arguments<KX_CMD_END_TILE>;
    dev->render_flags = render_flags;
    dev->set_default_colorspaces = set_default_colorspaces;
    dev->begin_layer = begin_layer;
    dev->end_layer = without_arguments<KX_CMD_END_LAYER>;
    std::construct_at(&dev->recorder, list);
    return dev;
}
