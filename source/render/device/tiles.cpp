// Tiling patterns (ISO 32000-1, 8.7.3). The cell is drawn once, and then stamped at whole pixels over the visible area.

#include "graphics/pixmap/rows.h"
#include "render/device/knockout.h"
#include "render/device/slots.h"
#include "render/device/tile_cache.h"
#include "render/paint/composite.h"

#include <cmath>

namespace kx {
namespace {

/// Rows and columns of cells lie at least this many pixels apart, which bounds the stamps that a pixel can receive.
constexpr float least_spacing = 1.0f / 16;

struct Interval {
    float low, high;
};

/// The cells to stamp along one axis of pattern space: those from `first` up to, but not including, `end`.
struct Repeats {
    float step = 0;
    int first = 0;
    int end = 1;
};

/// One axis of pattern space.
struct Axis {
    float step;
    Interval area;    ///< The visible part of what is to be covered.
    Interval cell;    ///< The cell at the origin, with a margin of a pixel.
    Interval reach;   ///< The offsets at which that cell touches the scissor.
    float least_step; ///< The step that gives least_spacing.

    Repeats repeats() const
    {
        if (step == 0 || !std::isfinite(step) || !std::isfinite(least_step))
            return {};

        const float length = std::max(step, least_step);
        const float overhang = std::max(0.0f, std::trunc(cell.high - cell.low - length));
        const auto floor_index = [&](float offset) { return saturate<int>(std::floor(offset / length)); };
        const auto ceil_index = [&](float offset) { return saturate<int>(std::ceil(offset / length)); };
        return {length, std::max(floor_index(area.low - cell.low - overhang), floor_index(reach.low)),
                std::min(ceil_index(area.high - cell.low + overhang), saturating_add(ceil_index(reach.high), 1))};
    }
};

struct Grid {
    Repeats columns, rows;
};

kx_rect with_margin(kx_irect box)
{
    return kx_expand_rect(kx_rect_from_irect(box), 1);
}

/// Which cells cover a pattern's area within a scissor. `cell` is the box of the one at the origin.
Grid plan_grid(const Tiling &tiling, kx_irect cell, kx_irect scissor)
{
    kx_matrix inverse;
    if (kx_try_invert_matrix(&inverse, tiling.ctm) != 0)
        return {};

    const kx_rect visible = with_margin(scissor);
    const kx_irect covered = kx_intersect_irect(tiling.area, kx_irect_from_rect(kx_transform_rect(visible, inverse)));
    if (kx_is_empty_irect(covered) || kx_is_infinite_irect(covered))
        return {.columns = {.end = 0}, .rows = {.end = 0}};

    const kx_rect pixels = with_margin(cell);
    const kx_rect offsets{visible.x0 - pixels.x1, visible.y0 - pixels.y1, visible.x1 - pixels.x0,
                          visible.y1 - pixels.y0};
    const kx_rect reach = kx_transform_rect(offsets, {inverse.a, inverse.b, inverse.c, inverse.d, 0, 0});
    const kx_rect area = kx_rect_from_irect(covered);
    const kx_rect extent = kx_transform_rect(pixels, inverse);

    // A column of the inverse says by how much a pattern coordinate changes across one pixel, at most.
    const Axis x{tiling.xstep,
                 {area.x0, area.x1},
                 {extent.x0, extent.x1},
                 {reach.x0, reach.x1},
                 least_spacing * std::hypot(inverse.a, inverse.c)};
    const Axis y{tiling.ystep,
                 {area.y0, area.y1},
                 {extent.y0, extent.y1},
                 {reach.y0, reach.y1},
                 least_spacing * std::hypot(inverse.b, inverse.d)};
    return {x.repeats(), y.repeats()};
}

/// Stamps one pixmap of a cell. A cached one may have been drawn anywhere, so its own place does not count.
void stamp(kx_pixmap &dest, kx_irect scissor, const kx_pixmap &cell, const Tiling &tiling, const Grid &grid)
{
    kx_matrix placement = tiling.ctm;
    placement.e = static_cast<float>(tiling.cell.x0);
    placement.f = static_cast<float>(tiling.cell.y0);

    kx_pixmap view = view_of(cell, kx_infinite_irect);
    for (int row = grid.rows.first; row < grid.rows.end; ++row) {
        for (int column = grid.columns.first; column < grid.columns.end; ++column) {
            const kx_point corner = kx_transform_point_xy(static_cast<float>(column) * grid.columns.step,
                                                          static_cast<float>(row) * grid.rows.step, placement);
            view.x = saturate<int>(corner.x);
            view.y = saturate<int>(corner.y);
            kx_composite_pixmap_in_box(dest, view, 255, scissor);
        }
    }
}

/// `cell` is a tile state or a record of the cache.
void stamp_all(const kx_draw_state &target, const auto &cell, const Tiling &tiling)
{
    if (kx_is_empty_irect(target.scissor) || pixel_count(*cell.dest) == 0)
        return;

    const int x = tiling.cell.x0;
    const int y = tiling.cell.y0;
    const Grid grid = plan_grid(tiling, {x, y, x + cell.dest->w, y + cell.dest->h}, target.scissor);
    stamp(*target.dest, target.scissor, *cell.dest, tiling, grid);
    if (target.shape)
        stamp(*target.shape, target.scissor, *cell.shape, tiling, grid);
    if (target.group_alpha)
        stamp(*target.group_alpha, target.scissor, *cell.group_alpha, tiling, grid);
}

} // namespace
} // namespace kx

int kx_draw_begin_tile(kx_context *ctx, kx_draw_device &dev, kx_rect area, kx_rect view, float xstep, float ystep,
                       kx_matrix ctm, int id)
{
    kx::current_state(ctx, dev);
    const kx::Element element{ctx, dev};
    kx::NewState tile{ctx, dev.stack, kx::StateKind::tile};
    kx::Tiling &tiling = tile->tiling;
    tiling = {.id = id,
              .ctm = dev.to_pixels(ctm),
              .xstep = xstep,
              .ystep = ystep,
              .area = kx_irect_from_rect(area),
              .cell = kx_irect_from_rect(kx_transform_rect(view, dev.to_pixels(ctm)))};
    tiling.cached = id != 0 ? kx_find_tile(ctx, tiling, *tile) : nullptr;
    // The cell is drawn on its own: a knockout group around the pattern does not reach the marks inside it.
    tile->blendmode = KX_BLEND_ISOLATED;

    if (tiling.cached) {
        // A caller is free to draw the cell all the same.
        tile->scissor = kx_empty_irect;
    } else {
        tile->scissor = tiling.cell;
        tile->dest = kx::new_blank_layer(ctx, *tile->dest, tiling.cell, tile->dest->colorspace, true);
        kx::renew_coverages(ctx, *tile);
    }
    tile.keep();
    return tiling.cached != nullptr;
}

void kx_draw_end_tile(kx_context *ctx, kx_draw_device &dev)
{
    if (!kx::expect_state(ctx, dev, kx::StateKind::tile, "Unexpected end_tile"))
        return;

    const auto close = kx::close_element_later(ctx, dev);
    dev.stack.prepare_below(dev.stack.below().scissor);
    const kx_draw_state &tile = dev.stack.top();
    if (tile.tiling.cached)
        return kx::stamp_all(dev.stack.below(), *tile.tiling.cached, tile.tiling);

    kx::stamp_all(dev.stack.below(), tile, tile.tiling);
    // A tile closed while the run stops may lack the end of its cell, which a later run must not be given.
    if (tile.tiling.id != 0 && !kx::abort_requested(ctx))
        kx_store_tile(ctx, tile);
}
