// The parts of an embedded composite font that are worked out from its glyphs.
#pragma once

#include "kelvo/font.h"
#include "kelvo/pdf/types.h"

#include <span>

namespace pdf {

/// Appends the widths of consecutive CIDs from 0 to a W array.
void push_cid_widths(kx_context *ctx, pdf_obj *array, std::span<const int> widths);

/// Appends the text of a ToUnicode CMap, given each glyph's character or 0. Answers false if there is nothing to map.
bool append_to_unicode_cmap(kx_context *ctx, kx_buffer *text, std::span<const char32_t> characters);

} // namespace pdf
