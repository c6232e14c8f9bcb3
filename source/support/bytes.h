// Views of raw bytes, and integers in either byte order.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace kx {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// The views in this header own and copy nothing; the memory must outlive them.
inline Bytes as_bytes(const void *data, size_t size)
{
    return {static_cast<const uint8_t *>(data), size};
}

inline Bytes as_bytes(std::string_view text)
{
    return as_bytes(text.data(), text.size());
}

inline std::string_view as_text(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

/// memcpy that accepts null pointers when there is nothing to copy.
inline void copy_bytes(void *to, const void *from, size_t size)
{
    // Passing null to std::memcpy is undefined even for a size of zero, and an empty span may have
    // null data.
    if (size != 0)
        std::memcpy(to, from, size);
}

template <std::integral T>
constexpr T load_be(const uint8_t *bytes)
{
    // Gathered in an unsigned type, then cast: the bytes FF FE read as int16_t give 0xFFFE, which
    // is -2.
    std::make_unsigned_t<T> value = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<decltype(value)>(bytes[i]) << 8 * (sizeof(T) - 1 - i);
    return static_cast<T>(value);
}

template <std::integral T>
constexpr T load_le(const uint8_t *bytes)
{
    std::make_unsigned_t<T> value = 0;
#pragma GCC unroll 8
    // The first byte is the lowest: 34 12 gives 0x1234. Reading by bytes needs no alignment and
    // doesn't depend on the host's byte order.
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<decltype(value)>(bytes[i]) << 8 * i;
    return static_cast<T>(value);
}

// T can't be deduced from the value, so callers must name it, and with it the number of bytes
// written.
template <std::integral T>
constexpr void store_be(uint8_t *bytes, std::type_identity_t<T> value)
{
#pragma GCC unroll 8
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> 8 * (sizeof(T) - 1 - i));
}

template <std::integral T>
constexpr void store_le(uint8_t *bytes, std::type_identity_t<T> value)
{
#pragma GCC unroll 8
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> 8 * i);
}

/// The big-endian number that four characters spell, as file formats use for tags.
constexpr uint32_t four_cc(const char (&tag)[5])
{
    // The array's fifth element, the terminator, isn't read. "RIFF" gives 0x52494646.
    const uint8_t bytes[] = {uint8_t(tag[0]), uint8_t(tag[1]), uint8_t(tag[2]), uint8_t(tag[3])};
    return load_be<uint32_t>(bytes);
}

} // namespace kx
