// The stream record: its life, its window and its position; and streams over memory.
#include "runtime/io/stream.h"

#include "runtime/buffer.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

namespace {

/// A single operator or image can read gigabytes from a small file, so a run looks at its abort flag each time a stream
/// has delivered another this many bytes.
constexpr int abort_check_bits = 20;

/// The window of a stream over memory holds all its data, and `pos` is the data's length.
int next_in_memory(kx_context *, kx_stream *, size_t)
{
    return EOF;
}

int64_t offset_from(int64_t base, int64_t offset)
{
    // A sum overflows only when both terms have the same sign, so the sign of `offset` tells which
    // limit to stop at.
    return kx::checked_add<int64_t>(base, offset).value_or(offset < 0 ? INT64_MIN : INT64_MAX);
}

void seek_in_memory(kx_context *ctx, kx_stream *stream, int64_t offset, int whence)
{
    const int64_t length = stream->pos;
    const int64_t base = whence == SEEK_END ? length : whence == SEEK_CUR ? kx_tell(ctx, stream) : 0;
    // Counts back from the end of the data: with length 10, SEEK_END and -3 give position 7, so
    // `rp` is `wp` - 3. Positions outside the data are clamped to its ends.
    stream->rp = stream->wp - (length - std::clamp<int64_t>(offset_from(base, offset), 0, length));
}

kx_stream *open_bytes(kx_context *ctx, kx::Bytes bytes, void *state, kx_stream_drop_fn *drop)
{
    kx_stream *stream = kx_new_stream(ctx, state, next_in_memory, drop);
    stream->seek = seek_in_memory;
    stream->window = stream->rp = bytes.data();
    stream->wp = bytes.data() + bytes.size();
    stream->pos = static_cast<int64_t>(bytes.size());
    return stream;
}

// Can only move forwards. A backward seek leaves the position alone, and one past the end stops at
// the end, each with a warning.
void seek_by_reading(kx_context *ctx, kx_stream *stream, int64_t position)
{
    const int64_t current = kx_tell(ctx, stream);
    if (position < current) {
        kx_warn(ctx, "cannot seek backwards");
        return;
    }
    for (int64_t left = position - current; left > 0;) {
        const size_t skipped = kx_skip(ctx, stream, kx::saturate<size_t>(left));
        if (skipped == 0) {
            kx_warn(ctx, "seek failed");
            return;
        }
        left -= static_cast<int64_t>(skipped);
    }
}

} // namespace

kx_stream *kx_new_stream(kx_context *ctx, void *state, kx_stream_next_fn *next, kx_stream_drop_fn *drop)
{
    // The stream owns `state` from the call on: if the record cannot be made, `state` is dropped
    // here, and callers need not clean up.
    kx::Defer drop_state{[&] {
        if (drop)
            drop(ctx, state);
    }};
    auto *stream = kx::make<kx_stream>(ctx);
    drop_state.dismiss();
    *stream = {.refs = 1, .state = state, .next = next, .drop = drop};
    return stream;
}

kx_stream *kx_keep_stream(kx_context *ctx, kx_stream *stream)
{
    return kx::keep_counted(ctx, stream);
}

void kx_drop_stream(kx_context *ctx, kx_stream *stream)
{
    if (!kx::drop_counted(ctx, stream))
        return;
    if (stream->drop)
        stream->drop(ctx, stream->state);
    kx::destroy(ctx, stream);
}

// The data is borrowed, not copied, and must outlive the stream.
kx_stream *kx_open_memory(kx_context *ctx, const unsigned char *data, size_t length)
{
    return open_bytes(ctx, {data, length}, nullptr, nullptr);
}

kx_stream *kx_open_buffer(kx_context *ctx, kx_buffer *buffer)
{
    const auto drop = [](kx_context *ctx, void *state) { kx_drop_buffer(ctx, static_cast<kx_buffer *>(state)); };
    // The stream holds its own reference, but the window is fixed here: bytes appended to the
    // buffer later are not read.
    return open_bytes(ctx, kx::bytes_of(buffer), kx_keep_buffer(ctx, buffer), drop);
}

void kx::note_read_error(kx_context *ctx, kx_stream *stream)
{
    kx_warn(ctx, "read error; treating as end of file");
    stream->error = 1;
}

size_t kx_stream_refill(kx_context *ctx, kx_stream *stream, size_t max)
{
    // The window already held everything, so once it is used up there is nothing to fetch.
    if (stream->next == next_in_memory)
        stream->eof = 1;
    if (stream->eof)
        return 0;

    int first = EOF;
    const int64_t start = stream->pos;
    const auto failure = kx::contain_damage(ctx, [&] {
        // A next slot returns the first byte with `rp` already past it, so `rp` steps back to make
        // that byte unread. At the end or after an error the window is left empty.
        const kx::Defer place_window{[&] { stream->window = stream->rp = first == EOF ? stream->wp : stream->rp - 1; }};
        first = stream->next(ctx, stream, std::max<size_t>(max, 1));
    });
    if (failure)
        kx::note_read_error(ctx, stream);
    // Damage leaves `first` at EOF, so it ends the stream too. Later refills return 0 until a seek
    // clears the flag.
    stream->eof = first == EOF;
    // Compares whole units of 1 << 20 = 1048576 bytes: going from 1048000 to 1052096 changes the
    // unit from 0 to 1, so the abort flag is looked at.
    if (start >> abort_check_bits != stream->pos >> abort_check_bits && kx::abort_requested(ctx))
        kx_throw(ctx, KX_ERROR_ABORT, "stopped reading a stream");
    return static_cast<size_t>(stream->wp - stream->rp);
}

int64_t kx_tell(kx_context *, kx_stream *stream)
{
    // `pos` is where the window ends, so the unread bytes are taken off: 4096 with 96 unread gives
    // 4000.
    return stream->pos - (stream->wp - stream->rp);
}

void kx_seek(kx_context *ctx, kx_stream *stream, int64_t offset, int whence)
{
    // Bits left from a byte at the old position must not be joined to bytes from the new one.
    kx_stream_align_bits(ctx, stream);
    // Made absolute here, so that seek slots get only SEEK_SET or SEEK_END from this function and
    // streams without a slot can still move forwards.
    if (whence == SEEK_CUR) {
        offset = offset_from(kx_tell(ctx, stream), offset);
        whence = SEEK_SET;
    }
    if (stream->seek) {
        if (stream->seek == seek_in_memory)
            seek_in_memory(ctx, stream, offset, whence);
        else
            kx::call_slot(ctx, stream->seek, ctx, stream, offset, whence);
        // Keeps kx::give_back from stepping back to bytes before the new position.
        stream->window = stream->rp;
        stream->eof = 0;
    } else if (whence == SEEK_SET) {
        seek_by_reading(ctx, stream, offset);
    } else {
        kx_warn(ctx, "cannot seek");
    }
}

int kx_stream_meta(kx_context *ctx, kx_stream *stream, int key, int size, void *pointer)
{
    // A null stream and one without a meta slot both answer -1.
    return stream && stream->meta ? kx::call_slot(ctx, stream->meta, ctx, stream, key, size, pointer) : -1;
}
