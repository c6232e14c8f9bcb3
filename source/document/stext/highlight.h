// Covers characters with as few quads as possible, for search hits and selections.
#pragma once

#include "kelvo/stext.h"

namespace kx::stext {

struct kx_stext_highlight {
    kx_quad *quads;
    int cap;
    float hfuzz, vfuzz; // The gaps that a quad may bridge along and across the baseline, in font sizes.
    int len = 0;
};

/// Extends the last quad over the character if they adjoin, or else adds a quad if there is room.
void kx_stext_highlight_char(kx_stext_highlight &hits, const kx_stext_line &line, const kx_stext_char &ch);

} // namespace kx::stext
