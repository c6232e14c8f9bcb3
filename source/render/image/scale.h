// The pixmap scaler, for callers that scale many images.
#pragma once

#include "kelvo/draw.h"

/// Remembers the filter weights of one direction, for the next image of the same geometry.
struct kx_scale_cache;

kx_scale_cache *kx_new_scale_cache(kx_context *ctx);
/// Accepts null.
void kx_drop_scale_cache(kx_context *ctx, kx_scale_cache *cache);

/// kx_scale_pixmap with a cache, which may be null, for each direction.
kx_pixmap *kx_scale_pixmap_cached(kx_context *ctx, const kx_pixmap *src, float x, float y, float w, float h,
                                  const kx_irect *clip, kx_scale_cache *column_cache, kx_scale_cache *row_cache);
