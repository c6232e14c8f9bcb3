// From the colour of a call to the bytes of a destination, and to the components that overprint leaves alone
// (ISO 32000-1, 8.6.7).
#pragma once

#include "kelvo/draw.h"

#include <array>
#include <cstdint>

namespace kx {

/// A colour as a caller gives it. `params` may be null.
struct SourceColor {
    kx_colorspace *space;
    const float *values;
    float alpha;
    const kx_color_params *params;
};

/// A colour for the painters of one destination.
struct ResolvedColor {
    std::array<uint8_t, KX_MAX_COLORS + 1> bytes; ///< One for each colour component, then the alpha.
    uint8_t alpha;                                ///< The same alpha, as the colour of a one-component pixmap.
    kx_overprint_mask overprint;
};

/// The colour that covers a one-component pixmap.
inline constexpr uint8_t full_coverage = 255;

/// Throws when such pixels have more colour components than an overprint mask has bits.
void check_paintable(kx_context *ctx, const kx_colorspace *model, const kx_separations *seps);

/// What an overprinting process colour leaves alone: everything beyond cyan, magenta, yellow and black.
kx_overprint_mask components_beyond_cmyk(const kx_pixmap &dest);

} // namespace kx

/// The space that stands in for a device space; any other space, or null, as it is. `defaults` may be null.
kx_colorspace *kx_draw_default_colorspace(kx_context *ctx, kx_colorspace *space,
                                          const kx_default_colorspaces *defaults);

/// Throws when the destination has a colour space and the colour has none, or cannot be converted.
kx::ResolvedColor kx_draw_resolve_color(kx_context *ctx, const kx_pixmap &dest, kx::SourceColor color,
                                        const kx_default_colorspaces *defaults);

/// The components of `dest` that `source` does not name. Process components count only if `dest` has every colorant of
/// `source`, since any other is converted into them. None unless both spaces are subtractive.
kx_overprint_mask kx_draw_overprint_by_name(kx_context *ctx, const kx_pixmap &dest, const kx_colorspace *source);
