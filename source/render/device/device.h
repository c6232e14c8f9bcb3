// The record of the draw device, and what its slots have in common.
#pragma once

#include "kelvo/draw.h"
#include "render/device/state.h"
#include "render/image/affine.h"
#include "support/function_ref.h"

enum {
    KX_DRAWDEV_FLAGS_TYPE3 = 1, ///< It renders a Type 3 glyph, whose images are not fitted to the pixel grid.
    KX_DRAWDEV_FLAGS_GRIDFIT_AS_TILED = KX_DEVFLAG_GRIDFIT_AS_TILED
};

struct kx_draw_device : kx_device {
    kx_matrix transform; ///< Follows the matrix of every call.
    kx_rasterizer *rast;
    kx_default_colorspaces *default_cs;
    kx_colorspace *proof_cs;
    int draw_flags;
    bool resolve_spots; ///< Whether the page is, or may yet have to be, drawn in a state of the kind `spots`.
    kx_scale_cache *column_cache, *row_cache;
    kx::StateStack stack;

    kx_matrix to_pixels(kx_matrix ctm) const { return kx_concat(ctm, transform); }

    /// The pixels within the scissor that an area, which may be infinite, touches.
    kx_irect visible_part(kx_rect area)
    {
        return kx_intersect_irect(kx_irect_from_rect(kx_transform_rect(area, transform)), stack.top().scissor);
    }

    bool smooths_images() const { return !(hints & KX_DEVHINT_DONT_INTERPOLATE_IMAGES); }
    bool fits_as_tiled() const { return draw_flags & KX_DRAWDEV_FLAGS_GRIDFIT_AS_TILED; }
    kx::ImagePlacement place_image(kx_matrix ctm) const { return {ctm, smooths_images(), fits_as_tiled()}; }
};

/// `aa` is null for the context's settings; `clip` and `proof` may be null. With `paper`, every byte of `dest` counts
/// as that until it is drawn on, and closing the device sets what was not.
kx_draw_device *kx_new_draw_device_imp(kx_context *ctx, kx_matrix transform, kx_pixmap *dest, const kx_aa_context *aa,
                                       const kx_irect *clip, kx_colorspace *proof,
                                       std::optional<uint8_t> paper = std::nullopt);

/// A draw device on `dest`, which has no alpha, whose samples need not be set: it draws as though
/// kx_clear_pixmap_with_value had made `dest` white, and makes white what it has not drawn on by the time it is closed.
/// Only a closed device has set every sample. For the one-call jobs that draw a page on white paper.
kx_device *kx_new_draw_device_on_white(kx_context *ctx, kx_matrix transform, kx_pixmap *dest);

/// Overprint and proofing need the page drawn in the colours of the press and converted when the device closes. The
/// first call that draws or opens a scope decides that here, once the document has had its say on colour spaces.
void kx_draw_push_spot_state(kx_context *ctx, kx_draw_device &dev, const kx_color_params *params);

namespace kx {

/// The state that a call draws into, or opens its scope on. `params` may be null.
inline kx_draw_state &current_state(kx_context *ctx, kx_draw_device &dev, const kx_color_params *params = nullptr)
{
    if (dev.resolve_spots && dev.stack.depth() == 0)
        kx_draw_push_spot_state(ctx, dev, params);
    return dev.stack.top();
}

inline ImageTarget image_target(const kx_draw_state &state, kx_overprint_mask overprint)
{
    return {state.dest, state.scissor, state.shape, state.group_alpha, overprint};
}

/// The matrix that lays a pixmap one to one onto its own box, moved by (dx, dy).
inline kx_matrix placement_of(const kx_pixmap &pix, int dx, int dy)
{
    return {.a = static_cast<float>(pix.w),
            .d = static_cast<float>(pix.h),
            .e = static_cast<float>(saturating_add(pix.x, dx)),
            .f = static_cast<float>(saturating_add(pix.y, dy))};
}

/// Whether a closing call matches the top state. Gives the warning when it does not.
bool expect_state(kx_context *ctx, kx_draw_device &dev, StateKind kind, const char *warning);

/// Pushes a clip that only narrows the scissor to a box inside it.
void push_scissor(kx_context *ctx, kx_draw_device &dev, kx_irect box);

/// Makes a new state draw on a copy of the part `box` of its destination, for kx_draw_pop_clip to merge through a mask.
void redirect_for_masking(kx_context *ctx, kx_draw_device &dev, kx_draw_state &clip, kx_irect box);

/// Pushes a clip over a box inside the scissor, whose blank mask `paint_mask(state)` fills in.
void push_masked_clip(kx_context *ctx, kx_draw_device &dev, kx_irect box,
                      FunctionRef<void(kx_draw_state &)> paint_mask);

} // namespace kx
