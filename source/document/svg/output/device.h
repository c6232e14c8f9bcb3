// The device that writes SVG, as its files share it.
#pragma once

#include "document/refs.h"
#include "document/svg/output/attributes.h"
#include "document/svg/output/nesting.h"
#include "runtime/map.h"

namespace kx::svg {

struct Tile {
    int id;
    kx_matrix ctm;
    kx_rect view, area;
    kx_point step;
};

struct GlyphName {
    int font_id, gid;

    bool operator==(const GlyphName &) const = default;
};

struct kx_svg_device : kx_device {
    bool text_as_text;
    bool reuse_images;
    kx_rect page;
    int next_id; // One counter for clips, masks, tiles, images and fonts.
    Nesting nesting;
    Array<Tile> tiles;
    Table<kx_font *, int> fonts;       // Kept, with their ids.
    Table<kx_image *, int> images;     // Likewise.
    Table<GlyphName, kx_point> glyphs; // Those defined, with the corner at which each symbol was cut out.

    kx_output *out() const { return nesting.out(); }

    template <class... Args>
    void print(kx_context *ctx, const char *format, Args... args) const
    {
        kx_write_printf(ctx, out(), format, args...);
    }
};

inline kx_svg_device &svg_of(kx_device *dev)
{
    return *static_cast<kx_svg_device *>(dev);
}

/// Opens a group that shows what the mask with this id lets through.
void open_masked_group(kx_context *ctx, kx_svg_device &svg, int id);

/// Defines a mask over `bounds`, whose shapes `draw` writes in white, and opens a group that it clips.
void clip_by_mask(kx_context *ctx, kx_svg_device &svg, kx_rect bounds, FunctionRef<void()> draw);

void set_text_slots(kx_device &dev);
void set_image_slots(kx_device &dev);
void set_tile_slots(kx_device &dev);

} // namespace kx::svg
