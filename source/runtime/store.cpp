// All state of the store changes under KX_LOCK_MEMORY, and nothing may be dropped or freed under that lock. So items
// leave in two steps: they are detached under the lock, and released once it has been let go. The counts of values
// change atomically, with or without the lock (see runtime/ref.h); the store's share of them, and the keys' share of
// key storables, change only under it.

#include "runtime/store.h"

#include "kelvo/containers.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ref.h"
#include "support/bytes.h"

#include <cstdio>
#include <optional>

struct kx_item {
    void *key;
    kx_storable *val;
    size_t size;
    const kx_store_type *type;
    std::optional<kx_store_hash> hash;
    kx_item *next; // Towards the least recently used.
    kx_item *prev;
};

struct kx_store {
    int refs = 1;
    kx_item *head; // The most recently used.
    kx_item *tail;
    kx_hash_table *hash;
    size_t max; // 0 for no limit.
    size_t size;
    int defer_reap_count;
    bool needs_reaping;
    int last_id;
};

namespace {

constexpr int initial_hash_slots = 4096;
constexpr int hash_key_size = sizeof(kx_store_hash::drop) + sizeof(kx_store_hash::bytes);
constexpr int scavenging_phases = 16;

void link_at_head(kx_store &store, kx_item *item)
{
    item->prev = nullptr;
    item->next = std::exchange(store.head, item);
    (item->next ? item->next->prev : store.tail) = item;
}

void unlink(kx_store &store, kx_item *item)
{
    (item->prev ? item->prev->next : store.head) = item->next;
    (item->next ? item->next->prev : store.tail) = item->prev;
}

/// Raises a count while the lock is held.
kx_storable *hold(kx_context *ctx, kx_storable *value)
{
    kx::raise_count(ctx, value->refs);
    return value;
}

/// Makes an item the most recently used and returns a new reference to its value.
kx_storable *use(kx_context *ctx, kx_item *item)
{
    unlink(*ctx->store, item);
    link_at_head(*ctx->store, item);
    return hold(ctx, item->val);
}

/// Whether the store's is the only reference. Nobody else can then take one but through the store, under its lock.
bool is_unused(const kx_item &item)
{
    return kx::read_count(nullptr, item.val->refs) == 1;
}

/// Collects items that leave the store while the lock is held. At the end of its scope it lets go of the lock for as
/// long as it takes to release them, so no pointer to an item is good after that.
class Eviction : kx::Pinned {
public:
    explicit Eviction(kx_context *ctx) : ctx_{ctx} {}

    ~Eviction()
    {
        if (!first_)
            return;
        const kx::Unlock unlock{ctx_, KX_LOCK_MEMORY};
        while (first_) {
            kx_item *item = std::exchange(first_, first_->next);
            kx_drop_storable(ctx_, item->val);
            item->type->drop_key(ctx_, item->key);
            kx::destroy(ctx_, item);
        }
    }

    void add(kx_item *item)
    {
        kx_store &store = *ctx_->store;
        unlink(store, item);
        if (item->hash)
            kx_hash_remove(ctx_, store.hash, &*item->hash);
        store.size -= item->size;
        item->next = nullptr;
        *std::exchange(end_, &item->next) = item;
    }

    bool empty() const { return first_ == nullptr; }

    /// Adds every item that passes `test`, least recently used first.
    void add_if(auto test)
    {
        for (kx_item *item = ctx_->store->tail; item;) {
            kx_item *candidate = std::exchange(item, item->prev);
            if (test(*candidate))
                add(candidate);
        }
    }

private:
    kx_context *ctx_;
    kx_item *first_ = nullptr;
    kx_item **end_ = &first_;
};

std::optional<kx_store_hash> hash_of(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type)
{
    kx_store_hash hash{.drop = drop, .bytes = {}};
    if (type->make_hash_key && type->make_hash_key(ctx, &hash, key))
        return hash;
    return std::nullopt;
}

kx_item *find(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type)
{
    if (const auto hash = hash_of(ctx, drop, key, type))
        return static_cast<kx_item *>(kx_hash_find(ctx, ctx->store->hash, &*hash));
    for (kx_item *item = ctx->store->head; item; item = item->next) {
        if (item->type == type && item->val->drop == drop && type->cmp_key(ctx, item->key, key) == 0)
            return item;
    }
    return nullptr;
}

void kx_store_reap(kx_context *ctx)
{
    ctx->store->needs_reaping = false;
    Eviction{ctx}.add_if(
        [ctx](const kx_item &item) { return item.type->needs_reap && item.type->needs_reap(ctx, item.key); });
}

/// Evicts `wanted` bytes of unused values, or nothing if there are not that many. Answers whether it did.
bool kx_store_make_room(kx_context *ctx, size_t wanted)
{
    size_t available = 0;
    kx_item *newest = nullptr;
    for (kx_item *item = ctx->store->tail; item && available < wanted; item = item->prev) {
        available += is_unused(*item) ? item->size : 0;
        newest = item;
    }
    if (available < wanted)
        return false;

    Eviction eviction{ctx};
    for (kx_item *item = ctx->store->tail, *end = newest->prev; item != end;) {
        if (kx_item *candidate = std::exchange(item, item->prev); is_unused(*candidate))
            eviction.add(candidate);
    }
    return true;
}

void enforce_limit(kx_context *ctx)
{
    kx_store &store = *ctx->store;
    while (store.max != 0 && store.size > store.max) {
        if (store.needs_reaping)
            kx_store_reap(ctx);
        else if (!kx_store_make_room(ctx, store.size - store.max))
            return;
    }
}

/// Evicts unused values one at a time, since dropping one may leave an older one unused. Answers whether any bytes
/// went.
bool kx_store_scavenge_items(kx_context *ctx, size_t wanted)
{
    size_t freed = 0;
    while (freed < wanted) {
        kx_item *item = ctx->store->tail;
        while (item && !is_unused(*item))
            item = item->prev;
        if (!item)
            break;
        freed += item->size;
        Eviction{ctx}.add(item);
    }
    return freed != 0;
}

size_t scavenging_target(const kx_store &store, int phase)
{
    if (phase >= scavenging_phases)
        return 0;
    const size_t phases_left = scavenging_phases - phase;
    return store.max != 0 ? store.max / scavenging_phases * phases_left : store.size / phases_left * (phases_left - 1);
}

struct Insertion {
    bool stored;
    kx_storable *existing;
};

Insertion insert(kx_context *ctx, kx_item *item)
{
    kx_store &store = *ctx->store;
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (!kx::checked_add(store.size, item->size))
        return {};
    if (item->hash) {
        // Threads that each made the value offer it in turn, so the later ones find it.
        void *existing = kx_hash_find(ctx, store.hash, &*item->hash);
        if (!existing && kx::attempt(ctx, [&] { existing = kx_hash_insert(ctx, store.hash, &*item->hash, item); }))
            return {};
        if (existing)
            return {.stored = false, .existing = use(ctx, static_cast<kx_item *>(existing))};
    }
    hold(ctx, item->val);
    store.size += item->size;
    link_at_head(store, item);
    enforce_limit(ctx);
    return {.stored = true, .existing = nullptr};
}

void print_item(kx_context *ctx, const kx_item &item)
{
    char key[kx::message_size] = "";
    item.type->format_key(ctx, key, sizeof key, item.key);
    std::printf("][refs=%d][size=%zu] key=%s val=%p\n", kx::read_count(ctx, item.val->refs), item.size, key,
                static_cast<void *>(item.val));
}

void print_hash_entry(kx_context *ctx, void *, void *hash, int size, void *item)
{
    std::printf("hash[");
    for (const uint8_t byte : kx::as_bytes(hash, size))
        std::printf("%02x", byte);
    print_item(ctx, *static_cast<kx_item *>(item));
}

} // namespace

void kx_new_store_context(kx_context *ctx, size_t max)
{
    auto store = kx::make_owned<kx_store>(ctx);
    store->hash = kx_new_hash_table(ctx, initial_hash_slots, hash_key_size, KX_LOCK_MEMORY, nullptr);
    store->max = max;
    ctx->store = store.release();
}

kx_store *kx_keep_store_context(kx_context *ctx)
{
    return kx::keep_counted(ctx, ctx->store);
}

void kx_drop_store_context(kx_context *ctx)
{
    if (kx::drop_counted(ctx, ctx->store)) {
        kx_empty_store(ctx);
        kx_drop_hash_table(ctx, ctx->store->hash);
        kx::destroy(ctx, ctx->store);
    }
    ctx->store = nullptr;
}

size_t kx::store_record_size()
{
    return sizeof(kx_item);
}

int kx::new_store_id(kx_context *ctx)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    int &id = ctx->store->last_id;
    id = id % std::numeric_limits<int>::max() + 1;
    return id;
}

void *kx_keep_storable(kx_context *ctx, const kx_storable *storable)
{
    return kx::keep_counted(ctx, const_cast<kx_storable *>(storable));
}

void kx_drop_storable(kx_context *ctx, const kx_storable *storable)
{
    if (auto *value = const_cast<kx_storable *>(storable); kx::drop_counted(ctx, value))
        value->drop(ctx, value);
}

void *kx_keep_key_storable(kx_context *ctx, const kx_key_storable *storable)
{
    return storable ? kx_keep_storable(ctx, &storable->storable) : nullptr;
}

void kx_drop_key_storable(kx_context *ctx, const kx_key_storable *storable)
{
    if (!storable)
        return;
    auto &value = const_cast<kx_storable &>(storable->storable);
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (kx::read_count(ctx, value.refs) <= 0)
        return;
    if (kx::lower_count(ctx, value.refs)) {
        const kx::Unlock unlock{ctx, KX_LOCK_MEMORY};
        value.drop(ctx, &value);
    } else if (ctx->store && kx::held_only_by_keys(*storable)) {
        ctx->store->needs_reaping = true;
        if (ctx->store->defer_reap_count <= 0)
            kx_store_reap(ctx);
    }
}

void *kx_keep_key_storable_key(kx_context *ctx, const kx_key_storable *storable)
{
    auto *value = const_cast<kx_key_storable *>(storable);
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (value && kx::read_count(ctx, value->storable.refs) > 0) {
        kx::raise_count(ctx, value->storable.refs);
        ++value->store_key_refs;
    }
    return value;
}

void kx_drop_key_storable_key(kx_context *ctx, const kx_key_storable *storable)
{
    auto *value = const_cast<kx_key_storable *>(storable);
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (!value || kx::read_count(ctx, value->storable.refs) <= 0)
        return;
    --value->store_key_refs;
    if (kx::lower_count(ctx, value->storable.refs)) {
        const kx::Unlock unlock{ctx, KX_LOCK_MEMORY};
        value->storable.drop(ctx, &value->storable);
    }
}

void *kx_store_item(kx_context *ctx, void *key, void *value, size_t size, const kx_store_type *type)
{
    auto *item = ctx->store ? static_cast<kx_item *>(kx_malloc_no_throw(ctx, sizeof(kx_item))) : nullptr;
    if (!item)
        return nullptr;
    auto *storable = static_cast<kx_storable *>(value);
    // The item's own record counts too: for small values it is a good share of what they cost.
    new (item) kx_item{.key = type->keep_key(ctx, key),
                       .val = storable,
                       .size = kx::checked_add(size, kx::store_record_size()).value_or(SIZE_MAX),
                       .type = type,
                       .hash = hash_of(ctx, storable->drop, key, type)};

    const auto [stored, existing] = insert(ctx, item);
    if (!stored) {
        type->drop_key(ctx, item->key);
        kx::destroy(ctx, item);
    }
    return existing;
}

void *kx_find_item(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type)
{
    if (!ctx->store || !key)
        return nullptr;
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    kx_item *item = find(ctx, drop, key, type);
    return item ? use(ctx, item) : nullptr;
}

void kx_remove_item(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type)
{
    if (!ctx->store || !key)
        return;
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (kx_item *item = find(ctx, drop, key, type))
        Eviction{ctx}.add(item);
}

void kx_filter_store(kx_context *ctx, kx_store_filter_fn *test, void *arg, const kx_store_type *type)
{
    if (!ctx->store)
        return;
    const kx::DeferReaping one_pass{ctx};
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    bool evicted = false;
    {
        Eviction eviction{ctx};
        eviction.add_if([&](const kx_item &item) { return item.type == type && test(ctx, arg, item.key); });
        evicted = !eviction.empty();
    }
    // The values that went may have been all that held values which other items' keys refer to, as a document's
    // images are for their decoded pixels.
    if (evicted)
        ctx->store->needs_reaping = true;
}

void kx_empty_store(kx_context *ctx)
{
    if (!ctx->store)
        return;
    const kx::DeferReaping one_pass{ctx};
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    while (ctx->store->head)
        Eviction{ctx}.add(ctx->store->head);
}

int kx_shrink_store(kx_context *ctx, unsigned int percent)
{
    if (percent >= 100)
        return 1;
    if (!ctx->store)
        return 0;
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    kx::free_spare_blocks_held(ctx);
    const size_t size = ctx->store->size;
    const size_t target = size / 100 * percent + size % 100 * percent / 100;
    kx_store_scavenge_items(ctx, size - target);
    return ctx->store->size <= target;
}

int kx_store_scavenge(kx_context *ctx, size_t size, int *phase)
{
    // The blocks the context keeps for its next pixmaps go first: they hold nothing.
    if (kx::free_spare_blocks_held(ctx))
        return 1;
    if (!ctx->store)
        return 0;
    for (;;) {
        const size_t target = scavenging_target(*ctx->store, (*phase)++);
        const size_t needed = kx::checked_add(ctx->store->size, size).value_or(SIZE_MAX);
        if (needed > target && kx_store_scavenge_items(ctx, needed - target))
            return 1;
        if (target == 0)
            return 0;
    }
}

int kx_store_scavenge_external(kx_context *ctx, size_t size, int *phase)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    return kx_store_scavenge(ctx, size, phase);
}

void kx_defer_reap_start(kx_context *ctx)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (ctx->store)
        ++ctx->store->defer_reap_count;
}

void kx_defer_reap_end(kx_context *ctx)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    if (ctx->store && --ctx->store->defer_reap_count == 0 && ctx->store->needs_reaping)
        kx_store_reap(ctx);
}

// Keys are formatted without letting go of the lock: while it is let go, any item, the one being listed included, may
// be removed and its key dropped.
void kx_debug_store(kx_context *ctx)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    std::printf("-- resource store contents --\n");
    for (const kx_item *item = ctx->store->head; item; item = item->next) {
        std::printf("store[*");
        print_item(ctx, *item);
    }
    std::printf("-- resource store hash contents --\n");
    kx_hash_for_each(ctx, ctx->store->hash, nullptr, print_hash_entry);
    std::printf("-- end --\n");
}
