// The record of a rendered glyph, its run-length coding, and painting it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvo/draw.h"
#include "kelvo/glyph.h"

struct kx_glyph {
    kx_storable storable;
    int x, y; ///< The top-left pixel, from the glyph's origin.
    int w, h;
    kx_pixmap *pixmap; ///< Null when the glyph is held as runs. More than one component means a coloured glyph.
    size_t size;       ///< The bytes of the pixmap or of the runs.

    /// The runs, which follow the record: see run_length.h.
    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(this + 1); }
};

/// Paints a glyph of either form, with its origin at the pixel (x, y), into the part of `dest` that lies in `scissor`.
/// The alpha of a coloured glyph serves as its coverage. `color` holds a byte for each colour component of `dest` and
/// then an alpha byte; when it is null, `dest` is a one-component mask that receives the coverage.
void kx_paint_glyph(kx_pixmap &dest, kx_irect scissor, const kx_glyph &glyph, int x, int y, const uint8_t *color,
                    kx_overprint_mask overprint = 0);
