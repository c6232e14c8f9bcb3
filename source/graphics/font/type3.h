// What the rest of this layer needs of Type 3 fonts.
#pragma once

#include "graphics/font/font.h"

namespace kx {

/// Null is ignored.
void drop_type3_glyphs(kx_context *ctx, Type3Glyphs *glyphs);

/// Tells the Type 3 glyph that is being recorded, if any, that its list is going to hold `font`.
void note_font_shown(kx_context *ctx, const kx_font *font);

} // namespace kx
