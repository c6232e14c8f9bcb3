// The SVG device: tiles. The cell becomes a symbol, and a pattern of that symbol fills the area.

#include "document/svg/output/device.h"

namespace kx::svg {
namespace {

constexpr int max_copies = 1024;

/// How many cells overlap in one direction.
int count_copies(float view_size, float step)
{
    if (!(step > 0))
        return 1;
    int count = 0;
    while (count < max_copies && static_cast<float>(count) * step < view_size)
        ++count;
    return count;
}

/// SVG cuts a pattern off at its step, so the parts of neighbouring cells that reach into this one are drawn too.
void write_copies(kx_context *ctx, kx_svg_device &svg, const Tile &tile)
{
    kx_matrix inverse = tile.ctm;
    kx_try_invert_matrix(&inverse, tile.ctm);
    svg.print(ctx, "<g");
    write_transform(ctx, svg.out(), inverse);
    svg.print(ctx, ">\n");

    const int columns = count_copies(tile.view.x1 - tile.view.x0, tile.step.x);
    const int rows = count_copies(tile.view.y1 - tile.view.y0, tile.step.y);
    for (int i = 0; i < std::min(columns * rows, max_copies); ++i) {
        const float x = static_cast<float>(-(i / rows)) * tile.step.x;
        const float y = static_cast<float>(-(i % rows)) * tile.step.y;
        svg.print(ctx, "<use x=\"%g\" y=\"%g\" xlink:href=\"#pac%d\"/>\n", x, y, tile.id);
    }
    svg.print(ctx, "</g>\n");
}

void write_pattern(kx_context *ctx, kx_svg_device &svg, const Tile &tile)
{
    svg.print(ctx,
              "<pattern id=\"pa%d\" patternUnits=\"userSpaceOnUse\" patternContentUnits=\"userSpaceOnUse\""
              " x=\"0\" y=\"0\" width=\"%g\" height=\"%g\">\n",
              tile.id, tile.step.x, tile.step.y);
    const auto [x0, y0, x1, y1] = tile.view;
    const bool needs_clip = x0 > 0 || x1 > tile.step.x || y0 > 0 || y1 > tile.step.y;
    if (needs_clip) {
        const int id = svg.next_id++;
        svg.print(ctx, "<clipPath id=\"cp%d\">\n", id);
        svg.print(ctx, "<path d=\"M %g %g L %g %g L %g %g L %g %g Z\"/>\n", x0, y0, x1, y0, x1, y1, x0, y1);
        svg.print(ctx, "</clipPath>\n<g clip-path=\"url(#cp%d)\">\n", id);
    }
    write_copies(ctx, svg, tile);
    svg.print(ctx, needs_clip ? "</g>\n</pattern>\n" : "</pattern>\n");
}

int svg_dev_begin_tile(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep,
                       kx_matrix ctm, int)
{
    kx_svg_device &svg = svg_of(dev);
    const int id = svg.next_id++;
    svg.tiles.push(ctx, {id, ctm, view, area, {xstep, ystep}});
    // One definition holds both the symbol and the pattern that follows it.
    svg.nesting.open(ctx, Element::definition, "");
    svg.nesting.open(ctx, Element::tile, "</symbol>\n");
    svg.print(ctx, "<symbol id=\"pac%d\">\n", id);
    return 0;
}

void svg_dev_end_tile(kx_context *ctx, kx_device *dev)
{
    kx_svg_device &svg = svg_of(dev);
    if (svg.tiles.empty())
        return;
    const Tile tile = svg.tiles.pop();
    svg.nesting.close(ctx, Element::tile);
    write_pattern(ctx, svg, tile);
    svg.nesting.close(ctx, Element::definition);

    const auto [x0, y0, x1, y1] = tile.area;
    svg.print(ctx, "<rect");
    write_transform(ctx, svg.out(), tile.ctm);
    svg.print(ctx, " fill=\"url(#pa%d)\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>\n", tile.id, x0, y0, x1 - x0,
              y1 - y0);
}

} // namespace

void set_tile_slots(kx_device &dev)
{
    dev.begin_tile = svg_dev_begin_tile;
    dev.end_tile = svg_dev_end_tile;
}

} // namespace kx::svg
