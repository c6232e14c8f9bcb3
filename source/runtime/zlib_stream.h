// zlib's stream record, tied to a context's allocator.
#pragma once

#include "kelvo/error.h"
#include "kelvo/memory.h"
#include "support/bytes.h"
#include "support/checked.h"

#include <zlib.h>

namespace kx {

/// What to throw for a failed call of zlib's: KX_ERROR_MEMORY if it found too little memory.
constexpr int zlib_error_code(int status)
{
    return status == Z_MEM_ERROR ? KX_ERROR_MEMORY : KX_ERROR_GENERIC;
}

/// A stream may be passed between clones of a context, so call `use` before every group of zlib calls.
struct ZlibStream : z_stream {
    ZlibStream() : z_stream{} {}

    z_stream *use(kx_context *ctx)
    {
        opaque = ctx;
        zalloc = [](void *ctx, uInt count, uInt size) {
            return kx_malloc_array_no_throw(static_cast<kx_context *>(ctx), count, size);
        };
        zfree = [](void *ctx, void *block) { kx_free(static_cast<kx_context *>(ctx), block); };
        return this;
    }

    /// Calls `inflate` or `deflate` once, removes what it used from the front of both views, and returns its status.
    /// zlib counts in 32 bits, so larger views take several calls, and `flush` applies only to the last input.
    int step(int (*function)(z_stream *, int), Bytes &input, MutableBytes &output, int flush)
    {
        next_in = const_cast<Bytef *>(input.data());
        avail_in = saturate<uInt>(input.size());
        next_out = output.data();
        avail_out = saturate<uInt>(output.size());
        const int status = function(this, avail_in == input.size() ? flush : Z_NO_FLUSH);
        input = input.subspan(next_in - input.data());
        output = output.subspan(next_out - output.data());
        return status;
    }

    const char *message(int status) const { return msg ? msg : zError(status); }
};

} // namespace kx
