// The choice of a way from one colour space to another, which single colours and pixmaps share.
#pragma once

#include "kelvo/colorspace.h"

namespace kx {

enum class ColorRoute {
    // Fixed formulas between device spaces.
    gray_to_rgb,
    gray_to_cmyk,
    rgb_to_gray,
    bgr_to_gray,
    swap_red_and_blue,
    rgb_to_cmyk,
    bgr_to_cmyk,
    cmyk_to_gray,
    cmyk_to_rgb,
    cmyk_to_bgr,

    link,         ///< Through a link between the profiles of the two spaces.
    base_to_link, ///< Down the source's bases to the first with a profile, and on through a link.
    slots,        ///< Through RGB, by the conversion slots of the two spaces.
};

ColorRoute choose_color_route(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss);

/// Device gray goes to the black ink alone, whatever the profiles say, so that black text stays on one plate.
bool prints_with_black_ink(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss);

/// The built-in gray and RGB profiles have one tone curve, so device gray needs no link to become device RGB or BGR.
/// A link would give the same but for its rounding, which truncating to 8 bits then turns into a whole step.
bool is_neutral_rgb(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss, const kx_colorspace *proof);

/// Turns a colour of `cs` into a colour of `base`, which is one of its bases.
void convert_to_base(kx_context *ctx, const kx_colorspace *base, float *out, const kx_colorspace *cs, const float *in);

} // namespace kx
