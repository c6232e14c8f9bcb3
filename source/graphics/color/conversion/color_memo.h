// A cache in front of a slow colour conversion.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kx {

/// Remembers converted colours by the bytes of the original. Each colour has one slot, which it may lose to another,
/// so the memory is bounded and a lookup never allocates. The table is the caller's.
class ColorMemo {
public:
    struct Shape {
        size_t key_size;
        size_t value_size;
        size_t expected_colors;

        constexpr size_t slot_size() const { return 1 + key_size + value_size; }
        constexpr size_t slots() const { return std::bit_ceil(std::clamp(expected_colors, min_slots, max_slots)); }
        constexpr size_t table_size() const { return slots() * slot_size(); }
    };

    ColorMemo() = default;

    /// `table` holds shape.table_size() zeroed bytes.
    ColorMemo(const Shape &shape, uint8_t *table)
        : shape_(shape), table_(table), hash_shift_(32 - std::countr_zero(shape.slots()))
    {
    }

    /// Fills `value` from memory, or else by calling `compute()`.
    template <typename Compute>
    void recall(const void *key, void *value, Compute &&compute)
    {
        uint8_t *filled = table_ + slot_of({static_cast<const uint8_t *>(key), shape_.key_size}) * shape_.slot_size();
        uint8_t *slot_key = filled + 1;
        uint8_t *slot_value = slot_key + shape_.key_size;
        if (*filled && std::memcmp(slot_key, key, shape_.key_size) == 0) {
            std::memcpy(value, slot_value, shape_.value_size);
            return;
        }
        // The key is saved first, because the value may be written over it.
        *filled = false;
        std::memcpy(slot_key, key, shape_.key_size);
        compute();
        std::memcpy(slot_value, value, shape_.value_size);
        *filled = true;
    }

private:
    // Fibonacci hashing gives each of the 256 one-byte keys a slot of its own in a table of this size.
    static constexpr size_t min_slots = 1024;
    static constexpr size_t max_slots = 65536;
    static constexpr uint32_t golden_ratio = 0x9E3779B1;

    size_t slot_of(std::span<const uint8_t> key) const
    {
        uint32_t hash = 0;
        for (const uint8_t byte : key)
            hash = (hash + byte) * golden_ratio;
        return hash >> hash_shift_;
    }

    Shape shape_{};
    uint8_t *table_ = nullptr;
    int hash_shift_ = 0;
};

} // namespace kx
