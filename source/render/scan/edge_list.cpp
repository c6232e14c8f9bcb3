// The anti-aliasing scan converter: it clips edges on the grid of samples and keeps them for the sweep.

#include "render/scan/converters.h"
#include "render/scan/edge_sweep.h"

namespace kx {
namespace {

struct kx_edge_list : kx_rasterizer {
    Array<Edge> edges; ///< In samples, within the clip box; none is horizontal.
    bool sorted;
    SweepStorage storage;
};

/// std::floor is a library call where only SSE2 can be assumed.
int sample_below(float pixels, int scale)
{
    const float samples = to_units(pixels, scale);
    const int whole = static_cast<int>(samples);
    return whole - (static_cast<float>(whole) > samples);
}

int sample_above(float pixels, int scale)
{
    return -sample_below(-pixels, scale);
}

void append_edge(kx_context *ctx, kx_edge_list &list, GridPoint from, GridPoint to)
{
    if (from.y == to.y)
        return;
    grow_box(list.bbox, box_of(list.edges.push(ctx, make_edge(from, to))));
    list.sorted = false;
}

/// Where a line that runs from (a0, m0) to (a1, m1) has the first coordinate a.
int interpolate(int a, int a0, int a1, int m0, int m1)
{
    return m0 + static_cast<int>(int64_t{m1 - m0} * (a - a0) / (a1 - a0));
}

/// An edge while it is being clipped.
struct Segment {
    GridPoint from, to;

    /// Cuts off what lies beyond a horizontal line, and answers whether anything is left.
    bool cut_at_y(int y, bool from_outside, bool to_outside)
    {
        if (from_outside != to_outside)
            (from_outside ? from : to) = {interpolate(y, from.y, to.y, from.x, to.x), y};
        return !(from_outside && to_outside);
    }

    /// What lies beyond a vertical line still winds around the pixels on this side, so it is moved onto the line.
    void fold_at_x(kx_context *ctx, kx_edge_list &list, int x, bool from_outside, bool to_outside)
    {
        if (from_outside && to_outside) {
            from.x = to.x = x;
        } else if (from_outside || to_outside) {
            const GridPoint crossing{x, interpolate(x, from.x, to.x, from.y, to.y)};
            if (from_outside)
                append_edge(ctx, list, {x, std::exchange(from, crossing).y}, crossing);
            else
                append_edge(ctx, list, crossing, {x, std::exchange(to, crossing).y});
        }
    }
};

void kx_edge_list_insert(kx_context *ctx, kx_rasterizer *rast, kx_point from, kx_point to)
{
    if (has_nan(from, to))
        return;

    auto &list = static_cast<kx_edge_list &>(*rast);
    const auto on_grid = [&aa = list.aa](kx_point p) {
        return GridPoint{sample_below(p.x, aa.hscale), sample_below(p.y, aa.vscale)};
    };
    const kx_irect clip = list.clip;
    Segment s{on_grid(from), on_grid(to)};
    if (!s.cut_at_y(clip.y0, s.from.y < clip.y0, s.to.y < clip.y0) ||
        !s.cut_at_y(clip.y1, s.from.y > clip.y1, s.to.y > clip.y1))
        return;
    s.fold_at_x(ctx, list, clip.x0, s.from.x < clip.x0, s.to.x < clip.x0);
    s.fold_at_x(ctx, list, clip.x1, s.from.x > clip.x1, s.to.x > clip.x1);
    append_edge(ctx, list, s.from, s.to);
}

/// Two opposite sides of a rectangle, each rounded away from the other, which keeps thin rules visible.
std::pair<int, int> round_outwards(float first, float second, int scale, int low, int high)
{
    const auto clip = [=](int sample) { return std::clamp(sample, low, high); };
    if (second >= first)
        return {clip(sample_below(first, scale)), clip(sample_above(second, scale))};
    return {clip(sample_above(first, scale)), clip(sample_below(second, scale))};
}

void kx_edge_list_insert_rect(kx_context *ctx, kx_rasterizer *rast, kx_point first, kx_point opposite)
{
    if (has_nan(first, opposite))
        return;

    auto &list = static_cast<kx_edge_list &>(*rast);
    const auto [x0, x1] = round_outwards(first.x, opposite.x, list.aa.hscale, list.clip.x0, list.clip.x1);
    const auto [y0, y1] = round_outwards(first.y, opposite.y, list.aa.vscale, list.clip.y0, list.clip.y1);
    append_edge(ctx, list, {x1, y0}, {x1, y1});
    append_edge(ctx, list, {x0, y1}, {x0, y0});
}

bool kx_edge_list_is_rect(const kx_rasterizer *rast)
{
    const auto &edges = static_cast<const kx_edge_list &>(*rast).edges;
    const auto is_side = [rast](const Edge &edge) {
        return edge.top.x == edge.bottom.x && edge.top.y == rast->bbox.y0 && edge.bottom.y == rast->bbox.y1;
    };
    return edges.size() == 2 && std::ranges::all_of(edges, is_side);
}

void kx_convert_edge_list(kx_context *ctx, kx_rasterizer *rast, bool even_odd, kx_irect box,
                          const CoveragePainter &painter)
{
    auto &list = static_cast<kx_edge_list &>(*rast);
    if (!std::exchange(list.sorted, true))
        std::ranges::sort(list.edges, {}, [](const Edge &edge) { return edge.top.y; });
    sweep_edges(ctx, list.edges, FillRule{even_odd}, list.aa, box, painter, list.storage);
}

void kx_reset_edge_list(kx_rasterizer *rast)
{
    static_cast<kx_edge_list *>(rast)->edges.clear();
}

void kx_drop_edge_list(kx_context *ctx, kx_rasterizer *rast)
{
    auto *list = static_cast<kx_edge_list *>(rast);
    list->edges.release(ctx);
    list->storage.release(ctx);
    destroy(ctx, list);
}

constexpr kx_rasterizer_fns edge_list_fns{.drop = kx_drop_edge_list,
                                          .reset = kx_reset_edge_list,
                                          .insert_edge = kx_edge_list_insert,
                                          .insert_rect = kx_edge_list_insert_rect,
                                          .convert = kx_convert_edge_list,
                                          .is_rect = kx_edge_list_is_rect};

} // namespace
} // namespace kx

kx_rasterizer *kx_new_edge_list(kx_context *ctx)
{
    kx_rasterizer *rast = kx::make<kx::kx_edge_list>(ctx);
    rast->fns = &kx::edge_list_fns;
    return rast;
}
