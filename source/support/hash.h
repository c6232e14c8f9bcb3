// Hash values for in-memory tables. They are not stable between versions and must not reach a file.
#pragma once

#include "support/bytes.h"

namespace kx {

/// Spreads every bit of `value` over the result.
constexpr uint64_t mix_bits(uint64_t value)
{
    constexpr uint64_t golden_ratio = 0x9E3779B97F4A7C15;
    value = (value ^ value >> 32) * golden_ratio;
    value = (value ^ value >> 29) * golden_ratio;
    return value ^ value >> 32;
}

constexpr uint64_t hash_combine(uint64_t hash, uint64_t value)
{
    return mix_bits(hash * 31 + value + 1);
}

constexpr size_t hash_bytes(Bytes bytes)
{
    uint64_t hash = bytes.size();
    for (; bytes.size() >= 8; bytes = bytes.subspan(8))
        hash = hash_combine(hash, load_le<uint64_t>(bytes.data()));
    uint64_t tail = 0;
    for (const uint8_t byte : bytes)
        tail = tail << 8 | byte;
    return static_cast<size_t>(hash_combine(hash, tail));
}

/// Hashes text by its characters, and numbers, pointers and records without padding by their bytes.
struct DefaultHash {
    size_t operator()(std::string_view text) const { return hash_bytes(as_bytes(text)); }

    template <class T>
    size_t operator()(const T &value) const
    {
        static_assert(std::has_unique_object_representations_v<T>, "equal keys must have equal bytes");
        return hash_bytes(as_bytes(&value, sizeof(T)));
    }
};

} // namespace kx
