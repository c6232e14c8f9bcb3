// What the library does to its own text objects beyond what hosts may.
#pragma once

#include "kelvo/text.h"

namespace kx {

/// Gives back the room that the spans of a text have grown beyond their items, once nothing more will be added, so
/// that the text holds no more than its glyphs while devices take it in. Does nothing to a shared text, and keeps the
/// room where the allocator refuses to move a span.
void fit_text(kx_context *ctx, kx_text &text);

/// Whether the glyphs of two spans are shown alike: in one font, at one size and slant, in one writing mode, direction
/// and language, so that the glyphs of both could lie in one span.
bool same_style(const kx_text_span &a, const kx_text_span &b);

} // namespace kx
