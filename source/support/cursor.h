// Bounds-checked readers over bytes in memory. Reading past the end yields zeros and is remembered, so that a parser
// can read a whole record and then ask once whether it was all there.
#pragma once

#include "support/bytes.h"

#include <algorithm>

namespace kx {

class ByteCursor {
public:
    constexpr ByteCursor() = default;
    constexpr explicit ByteCursor(Bytes data) : data_{data} {}

    constexpr size_t position() const { return position_; }
    constexpr size_t remaining() const { return data_.size() - position_; }
    constexpr bool at_end() const { return remaining() == 0; }
    constexpr bool overrun() const { return overrun_; }
    constexpr Bytes rest() const { return data_.subspan(position_); }

    /// The next `count` bytes; none, and the cursor at the end, if there are not that many.
    constexpr Bytes take(uint64_t count)
    {
        const size_t start = position_;
        skip(count);
        return position_ - start == count ? data_.subspan(start, position_ - start) : Bytes{};
    }

    constexpr void skip(uint64_t count)
    {
        overrun_ |= count > remaining();
        position_ += static_cast<size_t>(std::min<uint64_t>(count, remaining()));
    }

    constexpr void seek(uint64_t position)
    {
        position_ = 0;
        skip(position);
    }

    constexpr uint8_t byte() { return be<uint8_t>(); }

    template <std::integral T>
    constexpr T be()
    {
        const Bytes bytes = take(sizeof(T));
        return bytes.empty() ? T{0} : load_be<T>(bytes.data());
    }

    template <std::integral T>
    constexpr T le()
    {
        const Bytes bytes = take(sizeof(T));
        return bytes.empty() ? T{0} : load_le<T>(bytes.data());
    }

private:
    Bytes data_;
    size_t position_ = 0;
    bool overrun_ = false;
};

/// Reads bit fields, most significant bit first.
class BitCursor {
public:
    constexpr BitCursor() = default;
    constexpr explicit BitCursor(Bytes data) : data_{data} {}

    constexpr uint64_t position() const { return position_; }
    constexpr uint64_t size() const { return uint64_t{data_.size()} * 8; }
    constexpr bool at_end() const { return position_ >= size(); }
    constexpr bool overrun() const { return position_ > size(); }

    /// The next `count` bits, 0 to 32 of them, without consuming them.
    constexpr uint32_t peek(int count) const
    {
        const uint64_t window = eight_bytes_at(position_ / 8) << position_ % 8;
        return static_cast<uint32_t>(window >> 32 >> (32 - count));
    }

    constexpr uint32_t read(int count)
    {
        const uint32_t bits = peek(count);
        position_ += count;
        return bits;
    }

    constexpr void skip(uint64_t count) { position_ += count; }
    constexpr void align_to_byte() { position_ = (position_ + 7) / 8 * 8; }

private:
    constexpr uint64_t eight_bytes_at(uint64_t offset) const
    {
        if (offset + 8 <= data_.size())
            return load_be<uint64_t>(data_.data() + offset);
        uint64_t bytes = 0;
        for (uint64_t i = offset; i < offset + 8; ++i)
            bytes = bytes << 8 | (i < data_.size() ? data_[static_cast<size_t>(i)] : 0);
        return bytes;
    }

    Bytes data_;
    uint64_t position_ = 0;
};

} // namespace kx
