// A zlib stream that lasts from a page's header to its trailer.
#pragma once

#include "runtime/context.h"
#include "support/bytes.h"
#include "support/function_ref.h"

namespace kx {

/// A member of a band writer's record: all zeros is idle, and the record's drop function calls release.
class Deflater {
public:
    /// Receives the compressed data, in pieces of up to 32 KB that are never empty.
    using Sink = FunctionRef<void(Bytes)>;

    /// Starts a stream, giving up any that is unfinished.
    void begin(kx_context *ctx);
    void write(kx_context *ctx, Bytes data, Sink sink);
    void finish(kx_context *ctx, Sink sink);
    void release(kx_context *ctx);

private:
    struct State;

    // These answer the status of zlib.
    int step(kx_context *ctx, Bytes &data, int flush, Sink sink);
    int end(kx_context *ctx);

    State *state_ = nullptr;
};

} // namespace kx
