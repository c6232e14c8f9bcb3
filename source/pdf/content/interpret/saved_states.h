// The bound on the graphics states that a processor keeps saved.
#pragma once

#include "kelvo/context.h"

#include <cstddef>

namespace pdf {

/// The memory that the saved states of one processor may take: far more than real files need, and far less than a
/// stream of a few kilobytes could otherwise make them take.
inline constexpr size_t most_saved_state_bytes = size_t{64} << 20;

/// Throws when another state of `size` bytes, on top of `held` bytes, would pass the bound. The interpreter then leaves
/// out the rest of the stream with that one message, since nothing after it could be drawn in the right state.
void make_room_for_saved_state(kx_context *ctx, size_t held, size_t size);

} // namespace pdf
