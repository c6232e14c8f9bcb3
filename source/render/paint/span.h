// The span painters: loops over one row of pixels, each picked once for a whole operation.
//
// A chooser returns null when there is nothing to paint. Rows must not overlap.
#pragma once

#include "render/paint/ink.h"

/// One colour over wholly covered pixels.
using kx_solid_span_fn = void (*)(uint8_t *dest, int width, const kx::Brush &brush);
kx_solid_span_fn kx_pick_solid_span_fn(const kx::Brush &brush);

/// One colour through a coverage byte for each pixel.
using kx_masked_colour_fn = void (*)(uint8_t *dest, const uint8_t *coverage, int width, const kx::Brush &brush);
kx_masked_colour_fn kx_pick_masked_colour_fn(const kx::Brush &brush);

/// Source over destination, with a constant alpha from 0 to 255. The source has the destination's colour components.
using kx_composite_span_fn = void (*)(uint8_t *dest, const uint8_t *source, int width, int alpha,
                                      kx::PixelFormat format);
kx_composite_span_fn kx_pick_composite_span_fn(kx::PixelFormat format, bool source_alpha, int alpha);

/// A source with alpha over paper all of whose bytes are `paper`, into a destination that is not read. Only for three
/// colours without alpha, at full alpha.
using kx_paper_span_fn = void (*)(uint8_t *dest, const uint8_t *source, int width, int paper);
kx_paper_span_fn kx_pick_paper_span_fn(kx::PixelFormat format, bool source_alpha, int alpha);

/// The destination moved towards a source of the same format by a mask, except where the source is transparent.
using kx_lerp_span_fn = void (*)(uint8_t *dest, const uint8_t *source, const uint8_t *mask, int width,
                                 kx::PixelFormat format);
kx_lerp_span_fn kx_pick_lerp_span_fn(kx::PixelFormat format);

namespace kx {

/// Adds coverage to a row of a one-component mask.
void unite_coverage(uint8_t *mask, const uint8_t *coverage, int width);

/// Paints the spans that a scan converter finds, which lie inside the destination.
class CoveragePainter {
public:
    /// Without a colour, `dest` is a one-component mask that receives the coverage.
    CoveragePainter(kx_pixmap &dest, const uint8_t *color, kx_overprint_mask overprint);

    /// Whether it paints anything. When it does not, it must not be used.
    explicit operator bool() const { return solid_ != nullptr; }

    void fill(int x, int y, int width) const { solid_(pixel_at(dest_, x, y), width, brush_); }
    void cover(int x, int y, int width, const uint8_t *coverage) const
    {
        masked_(pixel_at(dest_, x, y), coverage, width, brush_);
    }

private:
    const kx_pixmap &dest_;
    Brush brush_{mask_format, nullptr, full_weight};
    kx_solid_span_fn solid_ = nullptr;
    kx_masked_colour_fn masked_ = nullptr;
};

} // namespace kx
