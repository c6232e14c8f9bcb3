// What code that caches JBIG2 globals needs to know of them.
#pragma once

#include "kelvo/store.h"

/// Frees a kx_jbig2_globals, and so names that kind of value in the store.
void kx_drop_jbig2_globals_imp(kx_context *ctx, kx_storable *storable);

namespace kx {

/// JBIG2Decode for an image of `width` x `height`: no more of the page than that is decoded or delivered. Takes over
/// the caller's reference to `globals` as kx_open_jbig2d does.
kx_stream *open_jbig2_image(kx_context *ctx, kx_stream *chain, kx_jbig2_globals *globals, int width, int height);

} // namespace kx
