// Open addressing with linear probing. There is always an empty slot, which ends every search.
#include "kelvo/containers.h"
#include "runtime/memory.h"
#include "support/bytes.h"

#include <algorithm>

namespace {

// Tells grow that no other thread can have resized the table while it was allocating.
constexpr int no_lock = -1;

/// With fewer slots, the growth rule would let the table fill up.
constexpr int fewest_slots = 6;

/// Jenkins's one-at-a-time hash.
uint32_t hash_key(kx::Bytes key)
{
    uint32_t hash = 0;
    // Every byte of the key counts, here and in the memcmp of find, so a struct used as a key
    // needs its padding bytes set alike each time.
    for (const uint8_t byte : key) {
        hash += byte;
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    return hash + (hash << 15);
}

/// Each slot is a run of pointer-sized words: the value, null when the slot is empty, and then the key.
struct Slots {
    void **words;
    uint32_t count;
    size_t keylen;

    // The key is rounded up to whole words: with 8-byte pointers, a 12-byte key takes two, so its
    // slot is 3 words or 24 bytes.
    size_t words_per_slot() const { return 1 + kx::divide_up(keylen, sizeof(void *)); }
    size_t slot_size() const { return words_per_slot() * sizeof(void *); }
    void *&value(uint32_t slot) const { return words[slot * words_per_slot()]; }
    void *key(uint32_t slot) const { return &value(slot) + 1; }
    uint32_t home(const void *wanted) const { return hash_key(kx::as_bytes(wanted, keylen)) % count; }
    uint32_t after(uint32_t slot) const { return slot + 1 == count ? 0 : slot + 1; }
    // Steps of a forward search, past the end if need be: among 8 slots, from 6 to 1 is 1 + 8 - 6
    // = 3.
    uint32_t distance(uint32_t from, uint32_t to) const { return to >= from ? to - from : to + count - from; }

    /// The slot that holds the key, or the empty one where it belongs.
    uint32_t find(const void *wanted) const
    {
        uint32_t slot = home(wanted);
        while (value(slot) && std::memcmp(key(slot), wanted, keylen) != 0)
            slot = after(slot);
        return slot;
    }

    void fill(uint32_t slot, const void *new_key, void *new_value) const
    {
        std::memcpy(key(slot), new_key, keylen);
        value(slot) = new_value;
    }

    void for_each(auto visit) const
    {
        for (uint32_t slot = 0; slot < count; ++slot) {
            if (value(slot))
                visit(key(slot), value(slot));
        }
    }
};

} // namespace

struct kx_hash_table {
    Slots slots;
    uint32_t load;
    int lock;
    kx_drop_value_fn *drop_value;
};

namespace {

/// The allocator takes the memory lock itself, so a table that is used under it has to let go meanwhile.
auto call_allocator(kx_context *ctx, const kx_hash_table &table, auto call)
{
    if (table.lock != KX_LOCK_MEMORY)
        return call();
    const kx::Unlock unlock{ctx, KX_LOCK_MEMORY};
    return call();
}

void grow(kx_context *ctx, kx_hash_table &table)
{
    // Copies the pointer and the sizes, not the entries; table.slots keeps the old block until the
    // swap.
    Slots other = table.slots;
    other.count = kx::saturate<int>(uint64_t{other.count} * 2);
    other.words = static_cast<void **>(
        call_allocator(ctx, table, [&] { return kx_calloc_no_throw(ctx, other.count, other.slot_size()); }));

    // The lock may have been free during the allocation, so another thread may have grown the
    // table. The new block is then surplus, and it does not matter if its allocation failed.
    const bool grown_by_another_thread = table.lock != no_lock && table.slots.count >= other.count;
    if (!grown_by_another_thread) {
        if (!other.words)
            kx_throw(ctx, KX_ERROR_MEMORY, "hash table resize failed; out of memory (%d entries)", other.count);
        // A key's home depends on the slot count, so each entry is placed by a new search rather
        // than by its old index.
        table.slots.for_each([&](const void *key, void *value) { other.fill(other.find(key), key, value); });
        std::swap(table.slots, other);
    }
    // After the swap this is the old block, otherwise the surplus one.
    call_allocator(ctx, table, [&] { kx_free(ctx, other.words); });
}

/// Empties a slot, and moves back the later entries that a search would no longer reach.
void close_gap(const Slots &slots, uint32_t hole)
{
    for (uint32_t slot = slots.after(hole); slots.value(slot); slot = slots.after(slot)) {
        // An entry moves if its home is not past the hole, since a search for it would stop there.
        // With the hole at 2 and 8 slots, an entry in slot 4 with home 1 moves (3 >= 2), but one
        // with home 3 stays (1 < 2).
        if (slots.distance(slots.home(slots.key(slot)), slot) >= slots.distance(hole, slot)) {
            slots.fill(hole, slots.key(slot), slots.value(slot));
            hole = slot;
        }
    }
    // The holes before this one were refilled, so just the last is cleared.
    slots.value(hole) = nullptr;
}

} // namespace

kx_hash_table *kx_new_hash_table(kx_context *ctx, int initial_size, int keylen, int lock, kx_drop_value_fn *drop_value)
{
    Slots slots{nullptr, static_cast<uint32_t>(std::max(initial_size, fewest_slots)), kx::size_sum(ctx, keylen)};
    auto table = kx::make_owned<kx_hash_table>(ctx);
    // Zeroed words are null values, so the slots start out empty.
    slots.words = static_cast<void **>(kx_calloc(ctx, slots.count, slots.slot_size()));
    *table = {slots, 0, lock, drop_value};
    return table.release();
}

void kx_drop_hash_table(kx_context *ctx, kx_hash_table *table)
{
    if (!table)
        return;
    // Without drop_value, the values remain the caller's to free.
    if (table->drop_value)
        table->slots.for_each([&](const void *, void *value) { table->drop_value(ctx, value); });
    kx_free(ctx, table->slots.words);
    kx::destroy(ctx, table);
}

void *kx_hash_find(kx_context *, kx_hash_table *table, const void *key)
{
    // An empty slot holds null, so an absent key yields null.
    return table->slots.value(table->slots.find(key));
}

// Returns null once the value is stored. If the key is present, its old value is returned and
// stays in place, and the new one is not taken. The value must not be null, which would mark the
// slot as empty.
void *kx_hash_insert(kx_context *ctx, kx_hash_table *table, const void *key, void *value)
{
    // Six slots grow once 5 are in use, as 5 > 6 * 8 / 10 = 4, which keeps one empty. The test
    // repeats because grow can let go of the lock, and the search follows because growing moves
    // entries.
    while (table->load > uint64_t{table->slots.count} * 8 / 10)
        grow(ctx, *table);

    const uint32_t slot = table->slots.find(key);
    if (void *present = table->slots.value(slot)) {
        kx_warn(ctx, present == value ? "assert: overwrite hash slot with same value"
                                      : "assert: overwrite hash slot with different value!");
        return present;
    }
    table->slots.fill(slot, key, value);
    ++table->load;
    return nullptr;
}

// Does not call drop_value: the removed value is left to the caller.
void kx_hash_remove(kx_context *ctx, kx_hash_table *table, const void *key)
{
    const uint32_t slot = table->slots.find(key);
    if (!table->slots.value(slot)) {
        kx_warn(ctx, "assert: remove non-existent hash entry");
        return;
    }
    close_gap(table->slots, slot);
    --table->load;
}

void kx_hash_for_each(kx_context *ctx, kx_hash_table *table, void *state, kx_hash_for_each_fn *callback)
{
    const auto keylen = static_cast<int>(table->slots.keylen);
    // The callback must not insert or remove, since either can move entries during the walk.
    table->slots.for_each([&](void *key, void *value) { callback(ctx, state, key, keylen, value); });
}
