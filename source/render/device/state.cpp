#include "render/device/state.h"

#include "graphics/pixmap/rows.h"
#include "render/device/tile_cache.h"

#include <cstring>

namespace kx {
namespace {

/// Ordinary nesting stays within this, and so never allocates.
constexpr size_t first_capacity = 96;

/// Cleared runs start and end at multiples of this many columns from the left of their layer.
constexpr int cleared_stretch = 64;

constexpr bool same_box(kx_irect a, kx_irect b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

} // namespace

void ClearedRows::start(kx_context *ctx, const kx_pixmap &layer, uint8_t blank)
{
    rows_.resize(ctx, static_cast<size_t>(std::max(layer.h, 0)));
    blank_ = blank;
    whole_ = touched_ = false;
}

void ClearedRows::release(kx_context *ctx)
{
    rows_.release(ctx);
    whole_ = touched_ = false;
}

void ClearedRows::make_whole(kx_pixmap &layer)
{
    // An empty layer may have no samples at all; cover() touches none of it.
    if (active() && !touched_ && has_packed_rows(layer) && pixel_count(layer) > 0)
        std::memset(layer.samples, blank_, pixel_count(layer) * layer.n);
    else
        cover(layer, kx_pixmap_bbox_no_ctx(&layer));
    whole_ = true;
}

void ClearedRows::cover(kx_pixmap &layer, kx_irect box)
{
    if (!active())
        return;
    const int y0 = std::max(box.y0, layer.y);
    const int y1 = std::min(box.y1, layer.y + layer.h);
    int left = std::max(box.x0, layer.x) - layer.x;
    int right = std::min(box.x1, layer.x + layer.w) - layer.x;
    if (left >= right || y0 >= y1)
        return;
    // Whole stretches, so that the glyphs along a line of text clear their rows a few times rather than each once.
    left &= -cleared_stretch;
    right = std::min(right + (-right & (cleared_stretch - 1)), layer.w);
    const int x0 = layer.x + left;
    const int x1 = layer.x + right;
    touched_ = true;

    const size_t pixel_size = layer.n;
    for (int y = y0; y < y1; ++y) {
        ColumnRun &run = rows_[static_cast<size_t>(y - layer.y)];
        const auto clear = [&](int from, int to) {
            std::memset(pixel_at(layer, from, y), blank_, static_cast<size_t>(to - from) * pixel_size);
        };
        if (run.x0 >= run.x1) {
            clear(x0, x1);
            run = {x0, x1};
            continue;
        }
        // The run grows to span both, so a gap between them is cleared too.
        if (x0 < run.x0) {
            clear(x0, run.x0);
            run.x0 = x0;
        }
        if (x1 > run.x1) {
            clear(run.x1, x1);
            run.x1 = x1;
        }
    }
}

bool ClearedRows::claim_untouched(const kx_pixmap &layer, kx_irect row)
{
    if (!active() || row.y0 < layer.y || row.y0 >= layer.y + layer.h)
        return false;
    ColumnRun &run = rows_[static_cast<size_t>(row.y0 - layer.y)];
    if (run.x0 < run.x1)
        return false;
    run = {row.x0, row.x1};
    touched_ = true;
    return true;
}

void StateStack::start(kx_context *ctx, kx_pixmap &dest, kx_irect scissor, std::optional<uint8_t> paper)
{
    states_.reserve(ctx, first_capacity);
    kx_draw_state &page = states_.push(ctx, {.kind = StateKind::page, .scissor = scissor, .dest = &dest});
    if (paper) {
        page.cleared.start(ctx, dest, *paper);
        cleared_layers_ += page.cleared.active();
        paper_ = true;
    }
}

void StateStack::finish_paper(kx_context *ctx)
{
    kx_draw_state &page = states_[0];
    cleared_layers_ -= page.cleared.active();
    page.cleared.make_whole(*page.dest);
    page.cleared.release(ctx);
}

void StateStack::release(kx_context *ctx)
{
    while (depth() > 0)
        pop(ctx);
    if (!states_.empty())
        stop_clearing(ctx, states_[0]);
    states_.release(ctx);
}

size_t StateStack::owner_index(int below_top) const
{
    // A clip only narrows what the elements of the group around it reach.
    size_t index = states_.size() - 1 - below_top;
    while (index > 0 && states_[index].kind == StateKind::clip)
        --index;
    return index;
}

const kx_draw_state &StateStack::owner(int below_top) const
{
    return states_[owner_index(below_top)];
}

const kx_draw_state &StateStack::backdrop(int below_top) const
{
    const size_t owner = owner_index(below_top);
    size_t index = owner;
    while (index > 0 && states_[index].dest == states_[owner].dest)
        --index;
    return states_[index];
}

std::span<const kx_draw_state> StateStack::clips_under_top() const
{
    const size_t end = states_.size() - 1;
    return {states_.data() + owner_index(1) + 1, states_.data() + end};
}

// The layer of a group over the whole page, in a block of its own, nearly doubles the memory that a page faults in
// and that the processor's caches have to hold. In the paper's block, the layer's row r lies past the paper's row r
// when it starts at least a row of paper in and is at least as wide in bytes, so laying it on the paper from the top
// down overwrites only rows of the layer that have been read.
unsigned char *StateStack::room_on_paper(kx_context *ctx, kx_irect box, kx_colorspace *model)
{
    kx_pixmap &paper = *states_[0].dest;
    const bool whole_blank_page = paper_ && states_.size() == 2 && !layer_on_paper_ && states_[0].cleared.untouched() &&
                                  same_box(box, kx_pixmap_bbox_no_ctx(&paper));
    if (!whole_blank_page || model != paper.colorspace || paper.seps || paper.underlying ||
        !(paper.flags & KX_PIXMAP_FLAG_FREE_SAMPLES) || !has_packed_rows(paper) || paper.h <= 0)
        return nullptr;
    const size_t layer_stride = size_product(ctx, paper.n + 1, paper.w);
    const size_t offset = static_cast<size_t>(paper.stride + 63) & ~size_t{63};
    const size_t size = size_sum(ctx, offset, size_product(ctx, layer_stride, paper.h));
    paper.samples = static_cast<unsigned char *>(kx_resize_array(ctx, paper.samples, size, 1));
    return paper.samples + offset;
}

void StateStack::give_cleared_layer(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model,
                                    bool laid_on_paper_whole)
{
    kx_draw_state &state = top();
    unsigned char *on_paper = laid_on_paper_whole && !like.seps ? room_on_paper(ctx, box, model) : nullptr;
    state.dest = kx_new_pixmap_with_bbox_and_data(ctx, model, box, like.seps, true, on_paper);
    if (on_paper)
        layer_on_paper_ = state.dest;
    state.cleared.start(ctx, *state.dest);
    cleared_layers_ += state.cleared.active();
}

void StateStack::move_layer_off_paper(kx_context *ctx)
{
    if (!layer_on_paper_)
        return;
    kx_pixmap &layer = *layer_on_paper_;
    const size_t size = size_product(ctx, layer.h, layer.stride);
    auto *own = static_cast<unsigned char *>(take_block(ctx, size));
    std::memcpy(own, layer.samples, size);
    layer.samples = own;
    layer.flags |= KX_PIXMAP_FLAG_FREE_SAMPLES;
    layer_on_paper_ = nullptr;
}

void StateStack::prepare_layers(kx_irect box, size_t end)
{
    // What is drawn inside an isolated group, a cell or a mask reaches the layers below only when its state closes.
    for (size_t index = end; index-- > 0;) {
        kx_draw_state &state = states_[index];
        if (index == 0 && paper_ && state.cleared.active()) {
            // Only a page group's composite writes paper in parts; anything else on it clears it all at once.
            state.cleared.make_whole(*state.dest);
            --cleared_layers_;
            break;
        }
        state.cleared.cover(*state.dest, box);
        const bool isolating = state.kind == StateKind::tile || state.kind == StateKind::mask ||
                               (state.kind == StateKind::group && (state.blendmode & KX_BLEND_ISOLATED));
        if (isolating)
            break;
    }
}

void StateStack::make_top_whole(kx_context *ctx)
{
    top().cleared.cover(*top().dest, top().scissor);
    stop_clearing(ctx, top());
}

void StateStack::stop_clearing(kx_context *ctx, kx_draw_state &state)
{
    cleared_layers_ -= state.cleared.active();
    state.cleared.release(ctx);
}

kx_draw_state &StateStack::push(kx_context *ctx, StateKind kind)
{
    const kx_draw_state &outer = top();
    return states_.push(ctx, {.kind = kind,
                              .scissor = outer.scissor,
                              .dest = outer.dest,
                              .shape = outer.shape,
                              .group_alpha = outer.group_alpha,
                              .blendmode = outer.blendmode});
}

void StateStack::drop_pixmaps(kx_context *ctx)
{
    if (top().dest != below().dest && top().dest == layer_on_paper_)
        layer_on_paper_ = nullptr;
    for (const auto pixmap : {&kx_draw_state::dest, &kx_draw_state::shape, &kx_draw_state::group_alpha}) {
        if (top().*pixmap != below().*pixmap)
            replace_ref(ctx, top().*pixmap, below().*pixmap);
    }
    replace_ref(ctx, top().mask, nullptr);
    stop_clearing(ctx, top());
}

void StateStack::pop(kx_context *ctx)
{
    drop_pixmaps(ctx);
    kx_drop_tile(ctx, top().tiling.cached);
    states_.pop();
}

kx_pixmap *new_blank_coverage(kx_context *ctx, kx_irect box)
{
    kx_pixmap *coverage = kx_new_pixmap_with_bbox(ctx, nullptr, box, nullptr, true);
    kx_clear_pixmap(ctx, coverage);
    return coverage;
}

kx_pixmap *new_blank_layer(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model, bool alpha)
{
    kx_pixmap *layer = kx_new_pixmap_with_bbox(ctx, model, box, like.seps, alpha);
    kx_clear_pixmap(ctx, layer);
    return layer;
}

kx_pixmap *new_layer_showing(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model,
                             const kx_pixmap &backdrop, const kx_default_colorspaces *defaults)
{
    Ref layer{ctx, kx_new_pixmap_with_bbox(ctx, model, box, like.seps, like.alpha)};
    if (layer->n == backdrop.n || layer->s == 0) {
        kx_copy_pixmap_rect(ctx, layer.get(), &backdrop, box, defaults);
    } else {
        // A plain copy between colour spaces would leave the spots unwritten.
        const kx_pixmap part = view_of(backdrop, box);
        kx_pixmap_converter *convert = kx_lookup_pixmap_converter(ctx, model, backdrop.colorspace);
        convert(ctx, layer.get(), &part, nullptr, defaults, nullptr, true);
    }
    return layer.release();
}

void renew_coverages(kx_context *ctx, kx_draw_state &state)
{
    if (state.shape)
        state.shape = new_blank_coverage(ctx, state.scissor);
    if (state.group_alpha)
        state.group_alpha = new_blank_coverage(ctx, state.scissor);
}

} // namespace kx
