// What the library does to its own text objects beyond what hosts may.
#pragma once

#include "kelvo/text.h"

namespace kx {

/// Gives back the room that the spans of a text have grown beyond their items, once nothing more will be added, so
/// that the text holds no more than its glyphs while devices take it in. Does nothing to a shared text, and keeps the
/// room where the allocator refuses to move a span.
void fit_text(kx_context *ctx, kx_text &text);

} // namespace kx
