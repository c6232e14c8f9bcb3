// Hash maps of plain keys and values: kx::Table for members of records, kx::Map for locals.
#pragma once

#include "runtime/vector.h"
#include "support/hash.h"

namespace kx {

/// Holds no context and frees nothing by itself: its record's drop function calls release. All zeros is empty.
/// Iterates in the order of insertion. Keys need ==, and a `Hash` of their own if kx::DefaultHash does not suit.
template <class Key, class Value, class Hash = DefaultHash>
class Table {
public:
    struct Entry {
        Key key;
        Value value;
    };

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Entry *begin() { return entries_.begin(); }
    Entry *end() { return entries_.end(); }
    const Entry *begin() const { return entries_.begin(); }
    const Entry *end() const { return entries_.end(); }

    /// The key's value, valid until the next insertion, or null.
    const Value *find(const Key &key) const
    {
        const size_t number = empty() ? vacant : slots_[slot_of(key)];
        return number == vacant ? nullptr : &entries_[number - 1].value;
    }

    Value *find(const Key &key) { return const_cast<Value *>(std::as_const(*this).find(key)); }
    bool contains(const Key &key) const { return find(key) != nullptr; }

    /// Adds an entry unless the key has one. Answers whether it did.
    bool insert(kx_context *ctx, Key key, Value value = {})
    {
        if (size() >= slots_.size() / 2)
            grow(ctx);
        size_t &slot = slots_[slot_of(key)];
        if (slot != vacant)
            return false;
        entries_.push(ctx, {std::move(key), std::move(value)});
        slot = entries_.size();
        return true;
    }

    void clear()
    {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), vacant);
    }

    void release(kx_context *ctx)
    {
        entries_.release(ctx);
        slots_.release(ctx);
    }

private:
    static constexpr size_t vacant = 0; // Otherwise a slot holds an entry's index plus one.

    size_t slot_of(const Key &key) const
    {
        const size_t mask = slots_.size() - 1;
        size_t slot = Hash{}(key)&mask;
        while (slots_[slot] != vacant && !(entries_[slots_[slot] - 1].key == key))
            slot = (slot + 1) & mask;
        return slot;
    }

    void grow(kx_context *ctx)
    {
        slots_.resize(ctx, std::max<size_t>(slots_.size() * 2, 16));
        std::fill(slots_.begin(), slots_.end(), vacant);
        for (size_t i = 0; i < entries_.size(); ++i)
            slots_[slot_of(entries_[i].key)] = i + 1;
    }

    Array<Entry> entries_;
    Array<size_t> slots_;
};

/// A table that carries its context and frees itself.
template <class Key, class Value, class Hash = DefaultHash>
class Map : private Table<Key, Value, Hash>, Pinned {
    using Base = Table<Key, Value, Hash>;

public:
    explicit Map(kx_context *ctx) : ctx_{ctx} {}
    ~Map() { Base::release(ctx_); }

    using Base::begin, Base::clear, Base::contains, Base::empty, Base::end, Base::find, Base::size;

    bool insert(Key key, Value value = {}) { return Base::insert(ctx_, std::move(key), std::move(value)); }

private:
    kx_context *ctx_;
};

struct Nothing {};

template <class Key, class Hash = DefaultHash>
using Set = Map<Key, Nothing, Hash>;

} // namespace kx
