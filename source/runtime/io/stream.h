// For code that implements streams or reads straight from their windows.
#pragma once

#include "kelvo/stream.h"
#include "runtime/os/identity.h"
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

/// The file that a stream of kx_open_file reads: its name, and its identity when it was opened.
struct OpenedFile {
    char *name;
    os::FileIdentity identity;
};

/// Of a stream that kx_open_file or kx_open_file_w made, until detach_from_file; null for any other stream.
const OpenedFile *opened_file(kx_stream *stream);

/// Whether the stream's opened file is no longer as it was (in size or time of change) when it was opened or last
/// noted: someone has written it. False for any other stream. Throws when it cannot tell.
bool file_has_changed(kx_context *ctx, kx_stream *stream);

/// Takes the opened file's present state as the one to compare with, once the caller itself has written to the file
/// without changing any byte that the stream reads.
void note_file_state(kx_context *ctx, kx_stream *stream);

/// Moves the stream from its opened file to a copy of the file's bytes in a temporary file of its own, which goes
/// with the stream, so that the file can be overwritten while the stream goes on reading what it held. Does nothing to
/// any other stream. Throws when the copy cannot be made, and then leaves the stream as it was.
void detach_from_file(kx_context *ctx, kx_stream *stream);

} // namespace kx
