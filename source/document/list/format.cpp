/*
 * Decodes a display list one command at a time. `read_command` takes the header, then the rect,
 * the changed state and the operand, and moves the cursor past each part. The state lives with the
 * caller and carries over, so a list must be read from its start, without gaps, into the same
 * `State`.
 */
#include "document/list/format.h"

namespace kx::list {
namespace {

template <class T>
T take(const Word *&cursor)
{
    const T value = load<T>(cursor);
    // Rounds up to whole words: an 8-byte pointer moves the cursor by two.
    cursor += words_for(sizeof(T));
    return value;
}

void take_pair(const Word *&cursor, float &first, float &second)
{
    first = take<float>(cursor);
    second = take<float>(cursor);
}

kx_colorspace *take_colorspace(kx_context *ctx, const Word *&cursor, Space space)
{
    switch (space) {
    case Space::gray:
        return kx_device_gray(ctx);
    case Space::rgb:
        return kx_device_rgb(ctx);
    case Space::cmyk:
        return kx_device_cmyk(ctx);
    default:
        return take<kx_colorspace *>(cursor);
    }
}

void take_state(kx_context *ctx, const Word *&cursor, kx_list_header header, State &state)
{
    if (header.space != Space::unchanged) {
        state.colorspace = take_colorspace(ctx, cursor, header.space);
        // Has to be known before the colour is read, since it tells how many floats follow; a null
        // space has none. It stays in the state for later commands that change the colour alone.
        state.components = state.colorspace ? kx_colorspace_n(ctx, state.colorspace) : 0;
    }
    if (header.color) {
        for (int i = 0; i < state.components; ++i)
            state.color[i] = take<float>(cursor);
    }
    if (header.alpha)
        state.alpha = take<float>(cursor);
    if (header.matrix_ad)
        take_pair(cursor, state.ctm.a, state.ctm.d);
    if (header.matrix_bc)
        take_pair(cursor, state.ctm.b, state.ctm.c);
    if (header.matrix_ef)
        take_pair(cursor, state.ctm.e, state.ctm.f);
    if (header.stroke)
        state.stroke = take<const kx_stroke_state *>(cursor);
}

size_t operand_bytes(const Command &command)
{
    switch (command.traits.operand) {
    case Operand::none:
        return 0;
    case Operand::path:
        return kx_packed_path_size(command.path());
    case Operand::tile:
        return sizeof(Tile);
    case Operand::name:
        // The terminator is stored too: "abcd" takes 5 bytes, so two words.
        return std::strlen(command.name()) + 1;
    default:
        return sizeof(void *);
    }
}

} // namespace

Command read_command(kx_context *ctx, const Word *&cursor, State &state)
{
    Command command{};
    command.header = take<kx_list_header>(cursor);
    command.traits = traits_of(command.header.command);
    if (command.traits.has_rect)
        command.rect = take<kx_rect>(cursor);
    take_state(ctx, cursor, command.header, state);
    // Set before the size is asked for, because paths and names are measured where they lie.
    command.operand = cursor;
    cursor += words_for(operand_bytes(command));
    return command;
}

} // namespace kx::list
