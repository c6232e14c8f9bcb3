// The interface of the scan converters, which collect the straight edges of one shape and paint what they enclose.
#pragma once

#include <cstdint>

#include "kelvo/draw.h"
#include "render/anti_aliasing.h"

struct kx_rasterizer;

namespace kx {
class CoveragePainter;

/// Coordinates are clamped to this many pixels on either side of the origin.
inline constexpr int max_raster_coordinate = 1 << 20;
} // namespace kx

/// Edges come in device pixels and in any order. One with a coordinate that is not a number is dropped.
struct kx_rasterizer_fns {
    void (*drop)(kx_context *ctx, kx_rasterizer *rast);
    void (*reset)(kx_rasterizer *rast);
    void (*insert_edge)(kx_context *ctx, kx_rasterizer *rast, kx_point from, kx_point to);
    /// Optional: an upright rectangle, wound from `first` along its horizontal side, and never rounded away.
    void (*insert_rect)(kx_context *ctx, kx_rasterizer *rast, kx_point first, kx_point opposite);
    /// Optional.
    void (*end_subpath)(kx_rasterizer *rast);
    void (*convert)(kx_context *ctx, kx_rasterizer *rast, bool even_odd, kx_irect box,
                    const kx::CoveragePainter &painter);
    /// Optional.
    bool (*is_rect)(const kx_rasterizer *rast);
};

struct kx_rasterizer {
    const kx_rasterizer_fns *fns;
    kx_aa_context aa;
    kx_irect clip; ///< In samples.
    kx_irect bbox; ///< Of the edges inserted since the last reset, in samples; inverted while there are none.
};

/// The scan converter for the given settings, or for the context's when `aa` is null. It keeps a copy of them.
kx_rasterizer *kx_new_rasterizer(kx_context *ctx, const kx_aa_context *aa);
/// Accepts null.
void kx_drop_rasterizer(kx_context *ctx, kx_rasterizer *rast);

/// Forgets the edges, and sets the box of pixels, which may be infinite, to which the next ones are clipped.
void kx_reset_rasterizer(kx_rasterizer &rast, kx_irect clip);

/// The pixels that the edges span; empty when there are none.
kx_irect kx_rasterizer_edge_bounds(const kx_rasterizer &rast);
kx_irect kx_rasterizer_clip_bounds(const kx_rasterizer &rast);
kx_rect kx_rasterizer_clip_rect(const kx_rasterizer &rast);

/// Whether the edges are known to form exactly one upright rectangle.
bool kx_rasterizer_is_rect(const kx_rasterizer &rast);

inline int kx_rasterizer_graphics_bits(const kx_rasterizer &rast)
{
    return rast.aa.bits;
}

inline int kx_rasterizer_text_bits(const kx_rasterizer &rast)
{
    return rast.aa.text_bits;
}

inline float kx_rasterizer_min_line_width(const kx_rasterizer &rast)
{
    return rast.aa.min_line_width;
}

/// Paints what the edges enclose. `color` holds a byte for each colour component of `dest` and then an alpha byte; when
/// it is null, `dest` is a one-component mask that receives the coverage. The edges stay, so that one shape can be
/// painted into several pixmaps without being flattened again.
void kx_convert_rasterizer(kx_context *ctx, kx_rasterizer &rast, bool even_odd, kx_pixmap &dest, const uint8_t *color,
                           kx_overprint_mask overprint = 0);
