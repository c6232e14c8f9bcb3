// An open-addressing hash table.
#pragma once

#include "script/core/memory.h"

#include <bit>
#include <memory>

// An Entry has hash() and is_vacant(), and is vacant when default-constructed. Adding or removing an entry moves
// others. The owner calls release.
template <class Entry>
class scr_table {
public:
    int size() const { return size_; }

    // All slots, the vacant ones included.
    std::span<Entry> slots() const { return {slots_, capacity_}; }

    template <class Matches>
    Entry *find(std::uint32_t hash, Matches matches) const
    {
        if (size_ == 0)
            return nullptr;
        for (std::uint32_t slot = home(hash); !slots_[slot].is_vacant(); slot = wrap(slot + 1))
            if (matches(slots_[slot]))
                return &slots_[slot];
        return nullptr;
    }

    // The table must not hold an equal entry yet.
    Entry &add(scr_allocator &memory, const Entry &entry)
    {
        reserve_one(memory);
        ++size_;
        return place(entry);
    }

    // After this, the next add cannot fail.
    void reserve_one(scr_allocator &memory)
    {
        if (static_cast<std::uint32_t>(size_) >= capacity_ / 4 * 3)
            grow(memory);
    }

    // Closes the gap by moving later entries of the same run back, so that no tombstones pile up.
    void remove(Entry &entry)
    {
        auto gap = static_cast<std::uint32_t>(&entry - slots_);
        for (std::uint32_t slot = wrap(gap + 1); !slots_[slot].is_vacant(); slot = wrap(slot + 1)) {
            if (wrap(slot - home(slots_[slot].hash())) >= wrap(slot - gap)) {
                slots_[gap] = slots_[slot];
                gap = slot;
            }
        }
        slots_[gap] = Entry{};
        --size_;
    }

    template <class Predicate>
    void remove_if(Predicate doomed)
    {
        for (Entry &entry : slots())
            while (!entry.is_vacant() && doomed(entry))
                remove(entry);
    }

    void release(scr_allocator &memory) { memory.free(std::exchange(*this, {}).slots_); }

private:
    std::uint32_t wrap(std::uint32_t slot) const { return slot & (capacity_ - 1); }

    // Fibonacci hashing spreads consecutive keys evenly.
    std::uint32_t home(std::uint32_t hash) const
    {
        const std::uint32_t mixed = hash * 0x9E3779B9u;
        return static_cast<std::uint32_t>(std::uint64_t{mixed} * capacity_ >> 32);
    }

    Entry &place(const Entry &entry)
    {
        std::uint32_t slot = home(entry.hash());
        while (!slots_[slot].is_vacant())
            slot = wrap(slot + 1);
        return slots_[slot] = entry;
    }

    [[gnu::noinline]] void grow(scr_allocator &memory)
    {
        const std::span<Entry> old = slots();
        const std::uint32_t capacity = std::max(4u, 2 * capacity_);
        slots_ = static_cast<Entry *>(memory.resize(nullptr, std::uint64_t{capacity} * sizeof(Entry)));
        capacity_ = capacity;
        std::uninitialized_fill_n(slots_, capacity, Entry{});
        for (const Entry &entry : old)
            if (!entry.is_vacant())
                place(entry);
        memory.free(old.data());
    }

    Entry *slots_ = nullptr;
    std::uint32_t capacity_ = 0; // a power of two
    int size_ = 0;
};
