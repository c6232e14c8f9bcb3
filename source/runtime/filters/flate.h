// Flate data that is all in memory.
#pragma once

#include "kelvo/stream.h"
#include "support/bytes.h"

namespace kx {

/// The most that deflate data of `size` bytes can inflate to: a code of one bit gives at most 258 bytes.
constexpr size_t most_inflated_from(size_t size)
{
    constexpr size_t most_per_byte = 8 * 258;
    return size > SIZE_MAX / most_per_byte ? SIZE_MAX : size * most_per_byte;
}

/// A stream of the zlib data in `data` inflated in one call, when it inflates without error, checksum included, to at
/// most `most` bytes, and `most` is at most 64 MB, the most that it holds at once. Answers null otherwise, and then the
/// stream of kx_open_flated is the one to decode the data as far as it goes. `data` need only last through the call.
/// Throws only when memory runs out. Without libdeflate built in, it always answers null.
kx_stream *open_inflated_whole(kx_context *ctx, Bytes data, size_t most);

} // namespace kx
