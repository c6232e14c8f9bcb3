// The output record and the writing functions; and outputs into buffers.
#include "runtime/io/output.h"

#include "runtime/buffer.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/refs.h"
#include "runtime/text/format.h"
#include "support/ascii.h"
#include "support/scope.h"
#include "support/utf8.h"

#include <algorithm>
#include <array>

namespace {

void write_to_buffer(kx_context *ctx, void *buffer, const void *data, size_t n)
{
    kx_append_data(ctx, static_cast<kx_buffer *>(buffer), data, n);
}

/// Only to where it is, which is the end; an incremental save asks for that.
void seek_in_buffer(kx_context *ctx, void *buffer, int64_t offset, int whence)
{
    // A buffer output stands at its end, so SEEK_CUR and SEEK_END come to the same. With 100 bytes
    // written, 100 from the start or 0 from the end passes, and anything else throws.
    const auto end = static_cast<int64_t>(static_cast<kx_buffer *>(buffer)->len);
    if ((whence == SEEK_SET ? offset : end + offset) != end)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek in a buffer output");
}

int64_t tell_in_buffer(kx_context *, void *buffer)
{
    return static_cast<int64_t>(static_cast<kx_buffer *>(buffer)->len);
}

// Gives back the reference that `kx_new_output_with_buffer` took.
void drop_buffer(kx_context *ctx, void *buffer)
{
    kx_drop_buffer(ctx, static_cast<kx_buffer *>(buffer));
}

/// Takes the place of the close slot of an output that failed to write: closing must not finish what lacks data.
void refuse_to_close(kx_context *ctx, void *)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot close an output that failed to write");
}

void call_write(kx_context *ctx, kx_output *out, const void *data, size_t n)
{
    // A write slot is thus never called with nothing to write.
    if (n == 0)
        return;
    // Buffers get every small write as it comes, which makes it worth saving them the try level.
    if (out->write == write_to_buffer) {
        write_to_buffer(ctx, out->state, data, n);
        return;
    }
    // The writer reports what it loses, so dropping the output need not warn of it again.
    kx::Defer give_up_on_error{[&] {
        // The pending bytes are given up too, or dropping the output would warn about them. An
        // output without a close slot keeps it null.
        out->wp = out->bp;
        if (out->close)
            out->close = refuse_to_close;
    }};
    kx::call_slot(ctx, out->write, ctx, out->state, data, n);
    give_up_on_error.dismiss();
}

template <class T>
void write_integer(kx_context *ctx, kx_output *out, void (*store)(uint8_t *, T), int value)
{
    std::array<uint8_t, sizeof(T)> bytes;
    // The cast keeps the low bits, so negative and too large values wrap: as 16 bits, -1 is stored
    // as FF FF and 0x12345 as 0x2345.
    store(bytes.data(), static_cast<T>(value));
    kx::write(ctx, out, bytes);
}

/// The four characters for a group of one to three bytes.
std::array<char, 4> encode_base64(kx::Bytes group)
{
    uint32_t bits = 0;
    for (size_t i = 0; i < group.size(); ++i)
        bits |= uint32_t{group[i]} << (16 - 8 * i);
    std::array<char, 4> text;
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = i <= group.size() ? kx::base64_digits[bits >> (18 - 6 * i) & 63] : '=';
    return text;
}

} // namespace

kx_output *kx_new_output(kx_context *ctx, size_t buffer_size, void *state, kx_output_write_fn *write,
                         kx_output_close_fn *close, kx_output_drop_fn *drop)
{
    // The output owns `state` from the moment of the call: if an allocation below throws, `drop`
    // is called on it, and the caller must not free it again.
    kx::Defer drop_state{[&] {
        if (drop)
            drop(ctx, state);
    }};
    auto out = kx::make_owned<kx_output>(ctx);
    *out = {.state = state, .write = write, .close = close, .drop = drop};
    out->bp = out->wp = kx::allocate<unsigned char>(ctx, buffer_size);
    // With a size of 0 the three pointers are equal, and every write goes straight to the write
    // slot.
    out->ep = out->bp + buffer_size;
    drop_state.dismiss();
    return out.release();
}

// Tells a buffer output by its write slot; the answer is null for any other.
kx_buffer *kx::buffer_of(kx_output *out)
{
    return out->write == write_to_buffer ? static_cast<kx_buffer *>(out->state) : nullptr;
}

bool kx::cut_back_buffer(kx_output *out, int64_t length)
{
    kx_buffer *buffer = buffer_of(out);
    // It can only shorten: a buffer of 100 bytes can be cut to 60, but 120 is refused and changes
    // nothing.
    if (!buffer || length < 0 || static_cast<uint64_t>(length) > buffer->len)
        return false;
    buffer->len = static_cast<size_t>(length);
    return true;
}

// For use after an error: with no close slot and nothing pending, `kx_drop_output` won't warn. The
// output still has to be dropped.
void kx::abandon(kx_output *out)
{
    if (!out)
        return;
    out->close = nullptr;
    out->wp = out->bp;
}

kx_output *kx_new_output_with_buffer(kx_context *ctx, kx_buffer *buffer)
{
    // The new reference goes to the output, and is given back even if making the output fails.
    // Bytes already in the buffer stay, and count in the position.
    kx_output *out = kx_new_output(ctx, 0, kx_keep_buffer(ctx, buffer), write_to_buffer, nullptr, drop_buffer);
    out->seek = seek_in_buffer;
    out->tell = tell_in_buffer;
    return out;
}

void kx_close_output(kx_context *ctx, kx_output *out)
{
    if (!out)
        return;
    // Comes first, so that the close slot finds all data written. If it throws, the slot is not
    // reached.
    kx_flush_output(ctx, out);
    if (out->close) {
        kx::call_slot(ctx, out->close, ctx, out->state);
        // Cleared only on success: closing twice does nothing the second time, while a close that
        // threw can be tried again, as file outputs allow.
        out->close = nullptr;
    }
}

void kx_drop_output(kx_context *ctx, kx_output *out)
{
    if (!out || kx::is_built_in(out))
        return;
    // Pending bytes are not flushed here but lost, hence the warning even for an output with no
    // close slot. One that failed to write has reported its error already.
    if ((out->close && out->close != refuse_to_close) || out->wp != out->bp)
        kx_warn(ctx, "dropping unclosed output");
    if (out->drop)
        out->drop(ctx, out->state);
    kx_free(ctx, out->bp);
    kx::destroy(ctx, out);
}

void kx_flush_output(kx_context *ctx, kx_output *out)
{
    if (out->wp == out->bp)
        return;
    call_write(ctx, out, out->bp, static_cast<size_t>(out->wp - out->bp));
    // Reached only if the write went through; on an error `call_write` has emptied the buffer
    // itself.
    out->wp = out->bp;
}

int64_t kx_tell_output(kx_context *ctx, kx_output *out)
{
    if (!out->tell)
        kx_throw(ctx, KX_ERROR_GENERIC, "Cannot tell in untellable output stream\n");
    // The slot knows only what has reached it, so the bytes still waiting are added: 8192 written
    // and 100 pending make 8292.
    return kx::call_slot(ctx, out->tell, ctx, out->state) + (out->wp - out->bp);
}

void kx_seek_output(kx_context *ctx, kx_output *out, int64_t offset, int whence)
{
    if (!out->seek)
        kx_throw(ctx, KX_ERROR_GENERIC, "Cannot seek in unseekable output stream\n");
    // The pending bytes belong at the old position, so they must go out before it moves.
    kx_flush_output(ctx, out);
    kx::call_slot(ctx, out->seek, ctx, out->state, offset, whence);
}

kx_stream *kx_stream_from_output(kx_context *ctx, kx_output *out)
{
    if (!out->as_stream)
        kx_throw(ctx, KX_ERROR_GENERIC, "Cannot derive input stream from output stream");
    // Without this, the stream would lack the bytes still in the buffer.
    kx_flush_output(ctx, out);
    return kx::call_slot(ctx, out->as_stream, ctx, out->state);
}

void kx_write_data(kx_context *ctx, kx_output *out, const void *data, size_t n)
{
    // Compares with the whole buffer, not the room left in it. Data that large gains nothing from
    // a copy, but what was pending must go first to keep the order.
    if (n >= static_cast<size_t>(out->ep - out->bp)) {
        kx_flush_output(ctx, out);
        call_write(ctx, out, data, n);
        return;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    const size_t fitting = std::min<size_t>(n, out->ep - out->wp);
    out->wp = std::copy_n(bytes, fitting, out->wp);
    // The rest is smaller than the buffer, so one flush makes room for it. With 500 of 512 bytes
    // used, a write of 20 puts 12 in, flushes, and puts 8 at the start.
    if (fitting < n) {
        kx_flush_output(ctx, out);
        out->wp = std::copy(bytes + fitting, bytes + n, out->wp);
    }
}

void kx_write_byte(kx_context *ctx, kx_output *out, unsigned char byte)
{
    // An output without a buffer has `wp` equal to `ep` at all times, so it takes the second
    // branch for each byte.
    if (out->wp != out->ep)
        *out->wp++ = byte;
    else
        kx_write_data(ctx, out, &byte, 1);
}

void kx_write_string(kx_context *ctx, kx_output *out, const char *text)
{
    kx::write(ctx, out, text);
}

void kx_write_rune(kx_context *ctx, kx_output *out, int rune)
{
    char bytes[kx::max_utf8_length];
    // `encode_utf8` fills `bytes` and returns their number while the arguments are worked out, so
    // they are ready when the call begins.
    kx_write_data(ctx, out, bytes, kx::encode_utf8(static_cast<char32_t>(rune), bytes));
}

void kx_write_int16_be(kx_context *ctx, kx_output *out, int value)
{
    write_integer(ctx, out, kx::store_be<uint16_t>, value);
}

void kx_write_int16_le(kx_context *ctx, kx_output *out, int value)
{
    write_integer(ctx, out, kx::store_le<uint16_t>, value);
}

void kx_write_int32_be(kx_context *ctx, kx_output *out, int value)
{
    write_integer(ctx, out, kx::store_be<uint32_t>, value);
}

void kx_write_int32_le(kx_context *ctx, kx_output *out, int value)
{
    write_integer(ctx, out, kx::store_le<uint32_t>, value);
}

void kx_write_base64(kx_context *ctx, kx_output *out, const unsigned char *data, size_t size, int newline)
{
    // 48 bytes make 16 groups, or 64 characters. As a multiple of three, it lets padding occur
    // only at the very end of the text.
    constexpr size_t group_size = 3, bytes_per_line = 48;
    for (size_t start = 0; start < size; start += bytes_per_line) {
        const size_t end = std::min(size, start + bytes_per_line);
        std::array<char, 1 + bytes_per_line / group_size * 4> line;
        auto *at = line.data();
        // The newline goes before a line, the first included. A last line of one or two bytes gets
        // none: 49 bytes give a newline, 64 characters, and four more on the same line.
        if (newline && end - start >= group_size)
            *at++ = '\n';
        for (size_t i = start; i < end; i += group_size)
            at = std::ranges::copy(encode_base64({data + i, std::min(group_size, end - i)}), at).out;
        kx::write(ctx, out, std::string_view{line.data(), at});
    }
}

void kx_write_base64_buffer(kx_context *ctx, kx_output *out, kx_buffer *buffer, int newline)
{
    const kx::Bytes bytes = kx::bytes_of(buffer);
    kx_write_base64(ctx, out, bytes.data(), bytes.size(), newline);
}

void kx_write_vprintf(kx_context *ctx, kx_output *out, const char *format, va_list args)
{
    // Each piece is written as the formatter hands it over, so the whole text needs no room of its
    // own here.
    kx::format_text([&](std::string_view text) { kx::write(ctx, out, text); }, format, args);
}

void kx_write_printf(kx_context *ctx, kx_output *out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    kx_write_vprintf(ctx, out, format, args);
    va_end(args);
}
