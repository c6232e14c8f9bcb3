// The life of a display list.

#include "document/list/format.h"
#include "runtime/memory.h"

namespace kx::list {
namespace {

// Creates, counts and frees display lists. When the last reference goes, `free_list` decodes the
// list with the same reader that playback uses, releases the references that the commands hold,
// and then frees the words and the list itself. `drop_operand` deals with the operand alone; the
// loop drops colour spaces and stroke states.
void drop_operand(kx_context *ctx, const Command &command)
{
    switch (command.traits.operand) {
    case Operand::path:
        return kx_drop_path(ctx, command.path());
    case Operand::text:
        return kx_drop_text(ctx, command.object<kx_text>());
    case Operand::shade:
        return kx_drop_shade(ctx, command.object<kx_shade>());
    case Operand::image:
        return kx_drop_image(ctx, command.object<kx_image>());
    case Operand::colorspace:
        return kx_drop_colorspace(ctx, command.object<kx_colorspace>());
    case Operand::defaults:
        return kx_drop_default_colorspaces(ctx, command.object<kx_default_colorspaces>());
    default:
        return;
    }
}

void free_list(kx_context *ctx, kx_storable *storable)
{
    // Works because `storable` is the first member of the list.
    auto *list = reinterpret_cast<kx_display_list *>(storable);
    State state;
    for (const Word *cursor = list->list; cursor != list->list + list->len;) {
        const Command command = read_command(ctx, cursor, state);
        // The state carries pointers over to later commands, so a pointer is dropped only at the
        // command whose header brought it; otherwise one reference would be released twice. This
        // comes after the read, which still asks the colour space for its component count.
        if (command.header.space == Space::other)
            kx_drop_colorspace(ctx, state.colorspace);
        if (command.header.stroke)
            kx_drop_stroke_state(ctx, state.stroke);
        drop_operand(ctx, command);
    }
    kx_free(ctx, list->list);
    kx_free(ctx, list);
}

} // namespace
} // namespace kx::list

kx_display_list *kx_new_display_list(kx_context *ctx, kx_rect mediabox)
{
    auto *list = kx::make<kx_display_list>(ctx);
    list->storable = {1, kx::list::free_list};
    list->media_box = mediabox;
    return list;
}

kx_display_list *kx_keep_display_list(kx_context *ctx, kx_display_list *list)
{
    if (list)
        kx_keep_storable(ctx, &list->storable);
    return list;
}

void kx_drop_display_list(kx_context *ctx, kx_display_list *list)
{
    // Returns before the deferral starts, so that start and end stay paired.
    if (!list)
        return;
    // Each image that goes with the list would otherwise make the store search itself for that image's tiles.
    kx_defer_reap_start(ctx);
    kx_drop_storable(ctx, &list->storable);
    kx_defer_reap_end(ctx);
}

kx_rect kx_bound_display_list(kx_context *, kx_display_list *list)
{
    return list ? list->media_box : kx_empty_rect;
}

int kx_display_list_is_empty(kx_context *, const kx_display_list *list)
{
    return !list || list->len == 0;
}
