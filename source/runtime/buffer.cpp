#include "runtime/buffer.h"

#include "kelvo/crypt.h"
#include "kelvo/strings.h"
#include "runtime/memory.h"
#include "runtime/refs.h"
#include "runtime/text/format.h"
#include "support/ascii.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr size_t least_capacity = 16;
constexpr size_t first_grown_capacity = 256;

constexpr auto base64_values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (size_t i = 0; i < kx::base64_digits.size(); ++i)
        values[static_cast<uint8_t>(kx::base64_digits[i])] = static_cast<int8_t>(i);
    return values;
}();

kx::Ref<kx_buffer> new_record(kx_context *ctx, unsigned char *data, size_t size)
{
    return {ctx, kx::make<kx_buffer>(ctx, kx_buffer{.refs = 1, .data = data, .capacity = size, .len = size})};
}

size_t half_as_much_again(kx_context *ctx, size_t capacity)
{
    return kx::size_sum(ctx, capacity, std::max<size_t>(capacity / 2, 1));
}

void make_room(kx_context *ctx, kx_buffer *buffer, size_t count)
{
    if (count > buffer->capacity - buffer->len)
        kx_ensure_buffer(ctx, buffer, kx::size_sum(ctx, buffer->len, count));
}

bool holds(const kx_buffer *buffer, const void *address)
{
    constexpr std::less<const void *> before;
    return !before(address, buffer->data) && before(address, buffer->data + buffer->len);
}

/// The character that follows the backslash when a byte is escaped in a PDF string, or 0 if it needs no escape.
char pdf_escape(char c)
{
    constexpr std::string_view special = "\b\t\n\f\r()\\";
    constexpr std::string_view escapes = "btnfr()\\";
    const size_t index = special.find(c);
    return index == std::string_view::npos ? '\0' : escapes[index];
}

} // namespace

kx::MutableBytes kx::extend(kx_context *ctx, kx_buffer *buffer, size_t count)
{
    make_room(ctx, buffer, count);
    buffer->free_bits = 0;
    return {buffer->data + std::exchange(buffer->len, buffer->len + count), count};
}

kx_buffer *kx_new_buffer(kx_context *ctx, size_t size)
{
    auto buffer = new_record(ctx, nullptr, 0);
    const size_t capacity = size > 1 ? size : least_capacity;
    buffer->data = static_cast<unsigned char *>(kx_malloc(ctx, capacity));
    buffer->capacity = capacity;
    return buffer.release();
}

kx_buffer *kx_new_buffer_from_data(kx_context *ctx, unsigned char *data, size_t size)
{
    auto storage = kx::own(ctx, data);
    auto buffer = new_record(ctx, nullptr, size);
    buffer->data = storage.release();
    return buffer.release();
}

kx_buffer *kx_new_buffer_from_shared_data(kx_context *ctx, const unsigned char *data, size_t size)
{
    auto buffer = new_record(ctx, const_cast<unsigned char *>(data), size);
    buffer->shared = true;
    return buffer.release();
}

kx_buffer *kx_new_buffer_with_copy(kx_context *ctx, const unsigned char *data, size_t size)
{
    kx::Ref buffer{ctx, kx_new_buffer(ctx, size)};
    kx_append_data(ctx, buffer.get(), data, size);
    return buffer.release();
}

kx_buffer *kx_new_buffer_from_base64(kx_context *ctx, const char *text, size_t size)
{
    kx::Ref buffer{ctx, kx_new_buffer(ctx, size)};
    for (const uint8_t c : kx::as_bytes(text, size)) {
        if (base64_values[c] >= 0)
            kx_append_bits(ctx, buffer.get(), base64_values[c], 6);
    }
    if (std::exchange(buffer->free_bits, 0) != 0)
        --buffer->len;
    return buffer.release();
}

kx_buffer *kx_keep_buffer(kx_context *ctx, kx_buffer *buffer)
{
    return kx::keep_counted(ctx, buffer);
}

void kx_drop_buffer(kx_context *ctx, kx_buffer *buffer)
{
    if (!kx::drop_counted(ctx, buffer))
        return;
    if (!buffer->shared)
        kx_free(ctx, buffer->data);
    kx::destroy(ctx, buffer);
}

void kx_resize_buffer(kx_context *ctx, kx_buffer *buffer, size_t capacity)
{
    if (buffer->shared)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot resize a buffer with shared storage");
    buffer->data = static_cast<unsigned char *>(kx_resize_array(ctx, buffer->data, capacity, 1));
    buffer->capacity = capacity;
    if (buffer->len > capacity) {
        buffer->len = capacity;
        buffer->free_bits = 0;
    }
}

void kx_grow_buffer(kx_context *ctx, kx_buffer *buffer)
{
    kx_resize_buffer(ctx, buffer, buffer->capacity ? half_as_much_again(ctx, buffer->capacity) : first_grown_capacity);
}

void kx_ensure_buffer(kx_context *ctx, kx_buffer *buffer, size_t capacity)
{
    if (capacity <= buffer->capacity)
        return;
    size_t grown = std::max(buffer->capacity, least_capacity);
    while (grown < capacity)
        grown = half_as_much_again(ctx, grown);
    kx_resize_buffer(ctx, buffer, grown);
}

void kx_trim_buffer(kx_context *ctx, kx_buffer *buffer)
{
    if (buffer->capacity - buffer->len > 1)
        kx_resize_buffer(ctx, buffer, buffer->len);
}

void kx_terminate_buffer(kx_context *ctx, kx_buffer *buffer)
{
    if (buffer->len == buffer->capacity)
        kx_grow_buffer(ctx, buffer);
    buffer->data[buffer->len] = '\0';
}

size_t kx_buffer_storage(kx_context *, kx_buffer *buffer, unsigned char **data)
{
    if (data)
        *data = buffer ? buffer->data : nullptr;
    return buffer ? buffer->len : 0;
}

const char *kx_string_from_buffer(kx_context *ctx, kx_buffer *buffer)
{
    if (!buffer)
        return "";
    kx_terminate_buffer(ctx, buffer);
    return reinterpret_cast<const char *>(buffer->data);
}

size_t kx_buffer_extract(kx_context *ctx, kx_buffer *buffer, unsigned char **data)
{
    const size_t size = kx_buffer_storage(ctx, buffer, data);
    if (!buffer)
        return 0;
    if (!data) {
        if (!buffer->shared)
            kx_free(ctx, buffer->data);
    } else if (buffer->shared) {
        *data = kx::allocate<unsigned char>(ctx, size);
        kx::copy_bytes(*data, buffer->data, size);
    }
    buffer->data = nullptr;
    buffer->capacity = buffer->len = 0;
    buffer->free_bits = 0;
    buffer->shared = false;
    return size;
}

void kx_append_data(kx_context *ctx, kx_buffer *buffer, const void *data, size_t size)
{
    if (holds(buffer, data)) {
        // Growing moves the very bytes that are to be copied.
        const size_t offset = static_cast<const unsigned char *>(data) - buffer->data;
        make_room(ctx, buffer, size);
        data = buffer->data + offset;
    }
    kx::copy_bytes(kx::extend(ctx, buffer, size).data(), data, size);
}

void kx_append_buffer(kx_context *ctx, kx_buffer *buffer, kx_buffer *source)
{
    kx::append(ctx, buffer, kx::bytes_of(source));
}

void kx_append_string(kx_context *ctx, kx_buffer *buffer, const char *text)
{
    kx::append(ctx, buffer, std::string_view{text});
}

void kx_append_byte(kx_context *ctx, kx_buffer *buffer, int byte)
{
    if (buffer->len == buffer->capacity)
        kx_grow_buffer(ctx, buffer);
    buffer->data[buffer->len++] = static_cast<unsigned char>(byte);
    buffer->free_bits = 0;
}

void kx_append_rune(kx_context *ctx, kx_buffer *buffer, int rune)
{
    char utf8[KX_UTF_MAX];
    kx_append_data(ctx, buffer, utf8, kx_runetochar(utf8, rune));
}

void kx_append_int16_be(kx_context *ctx, kx_buffer *buffer, int value)
{
    kx::store_be<uint16_t>(kx::extend(ctx, buffer, 2).data(), value);
}

void kx_append_int16_le(kx_context *ctx, kx_buffer *buffer, int value)
{
    kx::store_le<uint16_t>(kx::extend(ctx, buffer, 2).data(), value);
}

void kx_append_int32_be(kx_context *ctx, kx_buffer *buffer, int value)
{
    kx::store_be<uint32_t>(kx::extend(ctx, buffer, 4).data(), value);
}

void kx_append_int32_le(kx_context *ctx, kx_buffer *buffer, int value)
{
    kx::store_le<uint32_t>(kx::extend(ctx, buffer, 4).data(), value);
}

void kx_append_bits(kx_context *ctx, kx_buffer *buffer, int value, int count)
{
    make_room(ctx, buffer, kx::divide_up(std::max(count - buffer->free_bits, 0), 8));
    while (count > 0) {
        if (buffer->free_bits == 0) {
            buffer->data[buffer->len++] = 0;
            buffer->free_bits = 8;
        }
        const int taken = std::min(count, buffer->free_bits);
        count -= taken;
        buffer->free_bits -= taken;
        const unsigned bits = static_cast<unsigned>(value) >> count & ((1u << taken) - 1);
        buffer->data[buffer->len - 1] |= bits << buffer->free_bits;
    }
}

void kx_append_bits_pad(kx_context *, kx_buffer *buffer)
{
    buffer->free_bits = 0;
}

void kx_append_vprintf(kx_context *ctx, kx_buffer *buffer, const char *format, va_list arguments)
{
    kx::format_text([&](std::string_view text) { kx::append(ctx, buffer, text); }, format, arguments);
}

void kx_append_printf(kx_context *ctx, kx_buffer *buffer, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    kx_append_vprintf(ctx, buffer, format, arguments);
    va_end(arguments);
}

void kx_append_pdf_string(kx_context *ctx, kx_buffer *buffer, const char *text)
{
    const std::string_view characters = text;
    const size_t size = characters.size() + std::ranges::count_if(characters, pdf_escape) + 2;
    uint8_t *out = kx::extend(ctx, buffer, size).data();
    *out++ = '(';
    for (const char c : characters) {
        const char escape = pdf_escape(c);
        if (escape)
            *out++ = '\\';
        *out++ = escape ? escape : c;
    }
    *out = ')';
}

void kx_md5_buffer(kx_context *, kx_buffer *buffer, unsigned char digest[16])
{
    const kx::Bytes contents = kx::bytes_of(buffer);
    kx_md5 md5;
    kx_md5_init(&md5);
    kx_md5_update(&md5, contents.data(), contents.size());
    kx_md5_final(&md5, digest);
}
