// How finely paths and glyphs are sampled.
#pragma once

#include "kelvo/system.h"

struct kx_aa_context {
    int hscale, vscale;   ///< Samples per pixel, across and down.
    int scale;            ///< Turns a count of covered samples into a coverage byte, in 8.8 fixed point.
    int bits;             ///< The level for graphics.
    int text_bits;        ///< The level for text.
    float min_line_width; ///< In pixels; 0 for none.
};

void kx_new_aa_context(kx_context *ctx);
void kx_copy_aa_context(kx_context *dst, const kx_context *src);
void kx_drop_aa_context(kx_context *ctx);

/// Sets the level for graphics, and the same one for text.
void kx_apply_graphics_aa_level(kx_aa_context &aa, int level);
void kx_apply_text_aa_level(kx_aa_context &aa, int level);
