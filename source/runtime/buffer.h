// Views of a buffer's contents. A null buffer is empty.
#pragma once

#include "kelvo/buffer.h"
#include "support/bytes.h"

namespace kx {

inline Bytes bytes_of(const kx_buffer *buffer)
{
    return buffer ? Bytes{buffer->data, buffer->len} : Bytes{};
}

inline std::string_view text_of(const kx_buffer *buffer)
{
    return as_text(bytes_of(buffer));
}

inline void append(kx_context *ctx, kx_buffer *buffer, Bytes bytes)
{
    kx_append_data(ctx, buffer, bytes.data(), bytes.size());
}

inline void append(kx_context *ctx, kx_buffer *buffer, std::string_view text)
{
    append(ctx, buffer, as_bytes(text));
}

/// Lengthens the contents by `count` bytes and returns them for the caller to fill.
MutableBytes extend(kx_context *ctx, kx_buffer *buffer, size_t count);

} // namespace kx
