// For code that implements streams or reads straight from their windows.
#pragma once

#include "kelvo/stream.h"
#include "support/bytes.h"

#include <algorithm>

namespace kx {

/// The unread bytes of the window, refilled if there are none: empty only at the end. They stay unread.
inline Bytes available_bytes(kx_context *ctx, kx_stream *stream, size_t max)
{
    const size_t count = kx_stream_available(ctx, stream, max);
    return {stream->rp, count};
}

/// Reads up to `limit` bytes with at most one refill and without copying: empty only at the end.
inline Bytes take_bytes(kx_context *ctx, kx_stream *stream, size_t limit)
{
    const Bytes bytes = available_bytes(ctx, stream, limit);
    const size_t count = std::min(bytes.size(), limit);
    stream->rp += count;
    return bytes.first(count);
}

/// Makes up to `count` of the bytes last read unread again, as far as they are still in the window.
inline void give_back(kx_stream *stream, size_t count)
{
    stream->rp -= std::min<size_t>(count, stream->rp - stream->window);
}

/// The end of a next slot: makes `bytes` the window and answers what the slot should. No bytes mean the end.
inline int deliver(kx_stream *stream, Bytes bytes)
{
    if (bytes.empty())
        return EOF;
    stream->rp = bytes.data();
    stream->wp = bytes.data() + bytes.size();
    stream->pos += static_cast<int64_t>(bytes.size());
    return *stream->rp++;
}

/// Records, with a warning, that an error has cut the stream short.
void note_read_error(kx_context *ctx, kx_stream *stream);

} // namespace kx
