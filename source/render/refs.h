// The types of this layer that a kx::Ref can own.
#pragma once

#include "document/refs.h"
#include "kelvo/glyph.h"
#include "render/image/scale.h"
#include "render/scan/rasterizer.h"

KX_COUNTED_BY(kx_glyph, kx_keep_glyph, kx_drop_glyph)
KX_DROPPED_BY(kx_rasterizer, kx_drop_rasterizer)
KX_DROPPED_BY(kx_scale_cache, kx_drop_scale_cache)
