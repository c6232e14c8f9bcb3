/*
 * Compresses a block of memory in one go with zlib. `kx_deflate` writes into room that the caller
 * provides, and the other two allocate that room by the worst-case bound and hand the result over
 * to the caller.
 */
#include "kelvo/deflate.h"

#include "runtime/buffer.h"
#include "runtime/memory.h"
#include "runtime/zlib_stream.h"

size_t kx_deflate_bound(kx_context *ctx, size_t size)
{
    // Covers data that does not shrink: 4096 bytes may need 4096 + 1 + 13 = 4110.
    return kx::size_sum(ctx, size, size >> 12, size >> 14, size >> 25, 13);
}

void kx_deflate(kx_context *ctx, unsigned char *destination, size_t *length, const unsigned char *source,
                size_t source_length, int level)
{
    kx::Bytes input{source, source_length};
    // `length` brings the capacity in and takes the written size out. It is zeroed first, so it
    // reads 0 if setup fails.
    kx::MutableBytes room{destination, std::exchange(*length, 0)};
    kx::ZlibStream zlib;
    int status = deflateInit(zlib.use(ctx), level);
    if (status != Z_OK)
        kx_throw(ctx, kx::zlib_error_code(status), "zlib compression failed: %d", status);
    while (status == Z_OK)
        status = zlib.step(deflate, input, room, Z_FINISH);
    // Comes before the check, so zlib's state is released on failure too.
    deflateEnd(&zlib);
    *length = static_cast<size_t>(room.data() - destination);
    if (status != Z_STREAM_END)
        kx_throw(ctx, KX_ERROR_GENERIC, "Zlib failure: %d", status);
}

unsigned char *kx_new_deflated_data(kx_context *ctx, size_t *length, const unsigned char *source, size_t source_length,
                                    int level)
{
    *length = 0;
    size_t size = kx_deflate_bound(ctx, source_length);
    // Held by an owner until `release`, because `kx_deflate` may throw.
    auto data = kx::own(ctx, kx::allocate<unsigned char>(ctx, size));
    kx_deflate(ctx, data.get(), &size, source, source_length, level);
    *length = size;
    return data.release();
}

unsigned char *kx_new_deflated_data_from_buffer(kx_context *ctx, size_t *length, kx_buffer *buffer, int level)
{
    *length = 0;
    const kx::Bytes bytes = kx::bytes_of(buffer);
    // An empty buffer gives null and a length of 0, not a compressed empty stream.
    return bytes.empty() ? nullptr : kx_new_deflated_data(ctx, length, bytes.data(), bytes.size(), level);
}
