/*
 * Compresses data with a zlib stream that lives on the heap between calls. After begin, write
 * feeds the stream and finish flushes and ends it, while release gives it up at any point.
 * Compressed bytes gather in a fixed buffer, which goes to the sink when it is full or the stream
 * ends.
 */
#include "document/formats/deflater.h"

#include "runtime/memory.h"
#include "runtime/zlib_stream.h"

#include <array>

namespace kx {
namespace {

[[noreturn]] void throw_zlib_error(kx_context *ctx, int code)
{
    kx_throw(ctx, zlib_error_code(code), "compression error %d", code);
}

} // namespace

struct Deflater::State {
    ZlibStream stream;
    std::array<uint8_t, 32 * 1024> output;
    MutableBytes room = output;

    void drain(Sink sink)
    {
        // Resets room to the whole buffer while taking the size it had: with 768 of 32768 bytes
        // still free, 32000 go to the sink.
        const size_t size = output.size() - std::exchange(room, output).size();
        if (size > 0)
            sink(Bytes{output.data(), size});
    }
};

void Deflater::begin(kx_context *ctx)
{
    release(ctx);
    auto state = make_owned<State>(ctx);
    if (const int code = deflateInit(state->stream.use(ctx), Z_DEFAULT_COMPRESSION); code != Z_OK)
        throw_zlib_error(ctx, code);
    // Stored only once deflateInit has succeeded, so state_ is either null or a started stream.
    state_ = state.release();
}

void Deflater::write(kx_context *ctx, Bytes data, Sink sink)
{
    while (!data.empty())
        step(ctx, data, Z_NO_FLUSH, sink);
}

void Deflater::finish(kx_context *ctx, Sink sink)
{
    Bytes no_data;
    // One step can stop at a full buffer with output still pending, so Z_FINISH is repeated until
    // zlib reports the end.
    while (step(ctx, no_data, Z_FINISH, sink) != Z_STREAM_END) {
    }
    if (const int code = end(ctx); code != Z_OK)
        throw_zlib_error(ctx, code);
}

void Deflater::release(kx_context *ctx)
{
    // A stream given up before its end, as when its output failed, is no error of its own.
    if (const int code = end(ctx); code != Z_OK && code != Z_DATA_ERROR)
        kx_warn(ctx, "ignoring compression error %d", code);
}

int Deflater::step(kx_context *ctx, Bytes &data, int flush, Sink sink)
{
    if (!state_)
        throw_zlib_error(ctx, Z_STREAM_ERROR);
    state_->stream.use(ctx);
    const int code = state_->stream.step(deflate, data, state_->room, flush);
    if (code != Z_OK && code != Z_STREAM_END)
        throw_zlib_error(ctx, code);
    if (state_->room.empty() || code == Z_STREAM_END)
        state_->drain(sink);
    return code;
}

int Deflater::end(kx_context *ctx)
{
    // Clears state_ first, so a second call finds null and answers Z_OK.
    const auto state = own(ctx, std::exchange(state_, nullptr));
    return state ? deflateEnd(state->stream.use(ctx)) : Z_OK;
}

} // namespace kx
