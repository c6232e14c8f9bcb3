// What the rest of this layer needs of Type 3 fonts.
#pragma once

#include "graphics/font/font.h"
#include "kelvo/device.h"

namespace kx {

/// The device flags that say what state a glyph has not set for itself. A recording starts with all of them.
inline constexpr int cap_unset_flags = KX_DEVFLAG_STARTCAP_UNSET | KX_DEVFLAG_DASHCAP_UNSET | KX_DEVFLAG_ENDCAP_UNSET;
inline constexpr int all_unset_flags = KX_DEVFLAG_FILLCOLOR_UNSET | KX_DEVFLAG_STROKECOLOR_UNSET | cap_unset_flags |
                                       KX_DEVFLAG_LINEJOIN_UNSET | KX_DEVFLAG_MITERLIMIT_UNSET |
                                       KX_DEVFLAG_LINEWIDTH_UNSET;

/// Null is ignored.
void drop_type3_glyphs(kx_context *ctx, Type3Glyphs *glyphs);

/// Tells the Type 3 glyph that is being recorded, if any, that its list is going to hold `font`.
void note_font_shown(kx_context *ctx, const kx_font *font);

} // namespace kx
