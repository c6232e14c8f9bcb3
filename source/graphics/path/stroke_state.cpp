// Stroke states: the settings of a stroke with its dash pattern, shared until one is to change.
#include "graphics/refs.h"
#include "runtime/memory.h"

#include <algorithm>

// Creates, shares and copies stroke settings under a reference count. New, cloned and unshared
// states all come from one copying function, and a new state is a copy of the constant defaults.
// Before changing a state, a caller unshares it: a sole owner gets the same pointer back if the
// dashes fit, and anyone else gets a copy in exchange for the reference passed in. The last
// function widens a rectangle by how far a stroke may reach beyond its path.
const kx_stroke_state kx_default_stroke_state = {
    .refs = KX_STROKE_STATE_STATIC,
    .start_cap = KX_LINECAP_BUTT,
    .dash_cap = KX_LINECAP_BUTT,
    .end_cap = KX_LINECAP_BUTT,
    .line_join = KX_LINEJOIN_MITER,
    .line_width = 1,
    .miter_limit = 10,
};

namespace {

// The bytes ahead of the dash array. An allocation adds the room for the dashes to this, so a
// longer pattern just makes a longer block.
constexpr size_t settings_size = offsetof(kx_stroke_state, dash_list);

int room_for(int dash_len)
{
    // Short patterns get this minimum too, so that a later unshare that asks for a few more dashes
    // can stay in place.
    return std::max<int>(dash_len, KX_STROKE_STATE_DASHES);
}

/// A new state with the settings of `source` and as many of its dashes as fit.
kx_stroke_state *copy_with_room(kx_context *ctx, const kx_stroke_state &source, int room)
{
    const size_t size = kx::size_sum(ctx, settings_size, kx::size_product(ctx, room, sizeof(float)));
    auto *copy = static_cast<kx_stroke_state *>(kx_calloc(ctx, 1, size));
    // Field by field, because other threads may be changing the source's count.
    copy->refs = 1;
    copy->start_cap = source.start_cap;
    copy->dash_cap = source.dash_cap;
    copy->end_cap = source.end_cap;
    copy->line_join = source.line_join;
    copy->line_width = source.line_width;
    copy->miter_limit = source.miter_limit;
    copy->dash_phase = source.dash_phase;
    // If the room is smaller than the pattern, its tail is cut off.
    copy->dash_len = std::clamp(source.dash_len, 0, room);
    std::copy_n(source.dash_list, copy->dash_len, copy->dash_list);
    return copy;
}

} // namespace

kx_stroke_state *kx_new_stroke_state(kx_context *ctx)
{
    return kx_new_stroke_state_with_dash_len(ctx, 0);
}

kx_stroke_state *kx_new_stroke_state_with_dash_len(kx_context *ctx, int dash_len)
{
    // The dash count is copied from the defaults, where it is 0, so dash_len sets the room and the
    // caller fills in both the dashes and their count.
    return copy_with_room(ctx, kx_default_stroke_state, room_for(dash_len));
}

kx_stroke_state *kx_clone_stroke_state(kx_context *ctx, const kx_stroke_state *stroke)
{
    return copy_with_room(ctx, *stroke, room_for(stroke->dash_len));
}

kx_stroke_state *kx_keep_stroke_state(kx_context *ctx, const kx_stroke_state *stroke)
{
    // The static state is not counted, so its keeper gets a counted clone, and the result differs
    // from the pointer passed in.
    if (stroke && kx::read_count(ctx, stroke->refs) == KX_STROKE_STATE_STATIC)
        return kx_clone_stroke_state(ctx, stroke);
    return kx::keep_counted(ctx, const_cast<kx_stroke_state *>(stroke));
}

void kx_drop_stroke_state(kx_context *ctx, const kx_stroke_state *stroke)
{
    if (auto *state = const_cast<kx_stroke_state *>(stroke); kx::drop_counted(ctx, state))
        kx_free(ctx, state);
}

kx_stroke_state *kx_unshare_stroke_state(kx_context *ctx, kx_stroke_state *stroke)
{
    return kx_unshare_stroke_state_with_dash_len(ctx, stroke, stroke->dash_len);
}

kx_stroke_state *kx_unshare_stroke_state_with_dash_len(kx_context *ctx, kx_stroke_state *stroke, int dash_len)
{
    // The room is derived from the stored dash count by the same rule that sized the block, as the
    // block does not record it.
    if (kx::read_count(ctx, stroke->refs) == 1 && room_for(stroke->dash_len) >= dash_len)
        return stroke;
    kx_stroke_state *copy = copy_with_room(ctx, *stroke, room_for(dash_len));
    // Dropped after the copy is made, because this may free the state that the copy reads.
    kx_drop_stroke_state(ctx, stroke);
    return copy;
}

kx_rect kx_adjust_rect_for_stroke(kx_context *, kx_rect rect, const kx_stroke_state *stroke, kx_matrix ctm)
{
    if (!stroke)
        return rect;
    // A width of 0 counts as 1. A width of 2 under a scale of 3 reaches 6, and a mitre limit of 10
    // makes that 60.
    float reach = (stroke->line_width == 0 ? 1 : stroke->line_width) * kx_matrix_max_expansion(ctm);
    const bool is_mitered = stroke->line_join == KX_LINEJOIN_MITER || stroke->line_join == KX_LINEJOIN_MITER_XPS;
    if (is_mitered && stroke->miter_limit > 1)
        reach *= stroke->miter_limit;
    return {rect.x0 - reach, rect.y0 - reach, rect.x1 + reach, rect.y1 + reach};
}
