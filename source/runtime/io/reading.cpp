// Reading blocks, lines, bits and integers from a stream.
#include "runtime/error.h"
#include "runtime/io/stream.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

#include <bit>

namespace {

constexpr size_t least_expected_size = 1024;
// Reading stops only past both limits: 100 << 20 = 104857600 bytes and 200 times the expected
// size. With 1024 expected, 104857600 / 200 = 524288 is already too many.
constexpr size_t bomb_size = 100 << 20;
constexpr size_t bomb_ratio = 200;
// As an expected size this turns the ratio test off, since no length divided by 200 exceeds it.
constexpr size_t any_size = SIZE_MAX;

/// Passes up to `length` bytes to `use`, a window at a time, and returns their count.
size_t consume(kx_context *ctx, kx_stream *stream, size_t length, auto use)
{
    size_t count = 0;
    while (count < length) {
        const kx::Bytes bytes = kx::take_bytes(ctx, stream, length - count);
        if (bytes.empty())
            break;
        use(bytes);
        count += bytes.size();
    }
    return count;
}

// Appends until the stream ends. buffer->len takes in each finished read, so kx_read_best can
// still use them after an error.
void append_rest(kx_context *ctx, kx_stream *stream, kx_buffer *buffer, size_t expected_size)
{
    for (size_t count = 1; count != 0; buffer->len += count) {
        if (buffer->len >= bomb_size && buffer->len / bomb_ratio > expected_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "compression bomb detected");
        // A full buffer has to grow first: a read into no room returns 0, which the loop takes for
        // the end.
        if (buffer->len == buffer->capacity)
            kx_grow_buffer(ctx, buffer);
        count = kx_read(ctx, stream, buffer->data + buffer->len, buffer->capacity - buffer->len);
    }
}

constexpr uint32_t low_bits(uint64_t value, int count)
{
    // The 64-bit shift keeps a count of 32 defined; a count of 0 gives 0.
    return static_cast<uint32_t>(value & ((uint64_t{1} << count) - 1));
}

/// Reads `Size` bytes into the low end of a T.
template <class T, std::endian Order, size_t Size = sizeof(T)>
T read_integer(kx_context *ctx, kx_stream *stream)
{
    // A short value is placed so that the zeros left over are its high bytes: big-endian 12 34 56
    // is held as 00 12 34 56.
    uint8_t bytes[sizeof(T)] = {};
    if (kx_read(ctx, stream, Order == std::endian::big ? std::end(bytes) - Size : bytes, Size) < Size)
        kx_throw(ctx, KX_ERROR_GENERIC, "premature end of file in int%zu", 8 * Size);
    return Order == std::endian::big ? kx::load_be<T>(bytes) : kx::load_le<T>(bytes);
}

} // namespace

size_t kx_read(kx_context *ctx, kx_stream *stream, unsigned char *data, size_t length)
{
    return consume(ctx, stream, length, [&](kx::Bytes bytes) { data = std::copy_n(bytes.data(), bytes.size(), data); });
}

size_t kx_skip(kx_context *ctx, kx_stream *stream, size_t length)
{
    return consume(ctx, stream, length, [](kx::Bytes) {});
}

kx_buffer *kx_read_best(kx_context *ctx, kx_stream *stream, size_t initial, int *truncated)
{
    if (truncated)
        *truncated = 0;
    const size_t expected_size = std::max(initial, least_expected_size);
    // The extra byte leaves room for the last read, which finds the end, so a stream of just the
    // expected size need not grow the buffer.
    kx::Ref buffer{ctx, kx_new_buffer(ctx, kx::size_sum(ctx, expected_size, 1))};
    const auto error = kx::attempt(ctx, [&] { append_rest(ctx, stream, buffer.get(), expected_size); });
    // A caller who passes `truncated` gets what was read before the error, but KX_ERROR_NOT_YET
    // and errors that concern the host are thrown all the same.
    if (error && (!truncated || error.code() == KX_ERROR_NOT_YET || error.concerns_host()))
        error.rethrow();
    // kx_stream_refill turns damage into an early end without throwing, so stream->error counts
    // too.
    if (truncated)
        *truncated = error || stream->error;
    return buffer.release();
}

kx_buffer *kx_read_all(kx_context *ctx, kx_stream *stream, size_t initial)
{
    return kx_read_best(ctx, stream, initial, nullptr);
}

kx_buffer *kx_read_file(kx_context *ctx, const char *name)
{
    const kx::Ref stream{ctx, kx_open_file(ctx, name)};
    kx::Ref buffer{ctx, kx_new_buffer(ctx, least_expected_size + 1)};
    append_rest(ctx, stream.get(), buffer.get(), any_size);
    return buffer.release();
}

// Ends a line at \n, \r or \r\n and drops the ending. A line too long for `size` comes in pieces:
// with size 3, "abc\n" gives "ab" and then "c".
char *kx_read_line(kx_context *ctx, kx_stream *stream, char *line, size_t size)
{
    size_t length = 0;
    int c = EOF;
    while (length + 1 < size) {
        c = kx_stream_read_byte(ctx, stream);
        if (c == '\r' && kx_stream_peek_byte(ctx, stream) == '\n')
            c = kx_stream_read_byte(ctx, stream);
        if (c == EOF || c == '\r' || c == '\n')
            break;
        line[length++] = static_cast<char>(c);
    }
    if (size != 0)
        line[length] = '\0';
    // An empty line leaves its line ending in `c` and gives an empty string, so it is not taken
    // for the end.
    return length == 0 && c == EOF ? nullptr : line;
}

// The terminator must fit within `size`. After either error `text` may hold characters without
// one.
void kx_read_string(kx_context *ctx, kx_stream *stream, char *text, size_t size)
{
    for (char &place : std::span{text, size}) {
        const int c = kx_stream_read_byte(ctx, stream);
        if (c == EOF)
            kx_throw(ctx, KX_ERROR_GENERIC, "EOF reading null terminated string");
        place = static_cast<char>(c);
        if (c == '\0')
            return;
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "Buffer overrun reading null terminated string");
}

// Takes bits from the top of each byte down. The low `avail` bits of stream->bits are still
// unread: with 101 left and 0xC0 next, n = 5 gives 10111 = 23 and leaves avail = 6.
unsigned kx_stream_read_bits(kx_context *ctx, kx_stream *stream, int n)
{
    uint64_t value = low_bits(static_cast<uint32_t>(stream->bits), stream->avail);
    int count = stream->avail;
    for (; count < n; count += 8) {
        // Past the end this stores EOF, whose low byte is 0xFF, so missing bits read as ones.
        stream->bits = kx_stream_read_byte(ctx, stream);
        value = value << 8 | static_cast<uint8_t>(stream->bits);
    }
    stream->avail = count - n;
    return low_bits(value >> stream->avail, n);
}

// Takes bits from the bottom of each byte up: of 0xB4, n = 3 gives 100 = 4 and leaves 10110 in
// stream->bits with avail = 5.
unsigned kx_stream_read_rbits(kx_context *ctx, kx_stream *stream, int n)
{
    uint64_t value = low_bits(static_cast<uint32_t>(stream->bits), stream->avail);
    int count = stream->avail;
    for (; count < n; count += 8) {
        stream->bits = kx_stream_read_byte(ctx, stream);
        value |= uint64_t{static_cast<uint8_t>(stream->bits)} << count;
    }
    stream->avail = count - n;
    // EOF must stay in place for kx_stream_bits_at_end; its low bits are ones, just like the bits
    // left over.
    if (stream->bits != EOF)
        stream->bits = static_cast<int>(value >> n);
    return low_bits(value, n);
}

void kx_stream_align_bits(kx_context *, kx_stream *stream)
{
    stream->avail = 0;
}

int kx_stream_bits_at_end(kx_context *ctx, kx_stream *stream)
{
    // Bits left over from EOF are padding, not data, so they do not count as unread.
    return (stream->avail == 0 || stream->bits == EOF) && kx_stream_at_end(ctx, stream);
}

uint16_t kx_read_uint16(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint16_t, std::endian::big>(ctx, stream);
}

uint32_t kx_read_uint24(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint32_t, std::endian::big, 3>(ctx, stream);
}

uint32_t kx_read_uint32(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint32_t, std::endian::big>(ctx, stream);
}

uint64_t kx_read_uint64(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint64_t, std::endian::big>(ctx, stream);
}

int16_t kx_read_int16(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int16_t, std::endian::big>(ctx, stream);
}

int32_t kx_read_int32(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int32_t, std::endian::big>(ctx, stream);
}

int64_t kx_read_int64(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int64_t, std::endian::big>(ctx, stream);
}

uint16_t kx_read_uint16_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint16_t, std::endian::little>(ctx, stream);
}

uint32_t kx_read_uint24_le(kx_context *ctx, kx_stream *stream)
{
    // The bytes 12 34 56 are held as 12 34 56 00 and give 0x563412.
    return read_integer<uint32_t, std::endian::little, 3>(ctx, stream);
}

uint32_t kx_read_uint32_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint32_t, std::endian::little>(ctx, stream);
}

uint64_t kx_read_uint64_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<uint64_t, std::endian::little>(ctx, stream);
}

int16_t kx_read_int16_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int16_t, std::endian::little>(ctx, stream);
}

int32_t kx_read_int32_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int32_t, std::endian::little>(ctx, stream);
}

int64_t kx_read_int64_le(kx_context *ctx, kx_stream *stream)
{
    return read_integer<int64_t, std::endian::little>(ctx, stream);
}
