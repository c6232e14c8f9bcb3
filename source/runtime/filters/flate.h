// Flate data that is all in memory.
#pragma once

#include "runtime/refs.h"
#include "support/bytes.h"

namespace kx {

/// The most that deflate data of `size` bytes can inflate to: a code of one bit gives at most 258 bytes.
constexpr size_t most_inflated_from(size_t size)
{
    constexpr size_t most_per_byte = 8 * 258;
    return size > SIZE_MAX / most_per_byte ? SIZE_MAX : size * most_per_byte;
}

/// The zlib data in `data` inflated in one call, when it inflates without error, checksum included, to at most `most`
/// bytes. Answers null otherwise, and then the stream of kx_open_flated is the one to decode the data as far as it
/// goes. Throws only when memory runs out. Without the library built in, it always answers null.
Ref<kx_buffer> inflate_whole(kx_context *ctx, Bytes data, size_t most);

} // namespace kx
