// The store's place in the context, and help for writing store types.
#pragma once

#include "kelvo/store.h"
#include "runtime/context.h"
#include "runtime/ref.h"

#include <cstring>

void kx_new_store_context(kx_context *ctx, size_t max);
kx_store *kx_keep_store_context(kx_context *ctx);
void kx_drop_store_context(kx_context *ctx);

namespace kx {

/// The body of a make_hash_key slot: packs fields, which must have no padding of their own, and answers 1.
template <class... Fields>
int fill_store_hash(kx_store_hash *hash, const Fields &...fields)
{
    static_assert((sizeof(Fields) + ...) <= sizeof hash->bytes);
    unsigned char *next = hash->bytes;
    ((std::memcpy(next, &fields, sizeof(Fields)), next += sizeof(Fields)), ...);
    return 1;
}

/// What the store charges for its own record of an item, on top of the size that the item is offered with.
size_t store_record_size();

/// A positive number that no context which shares the store has been given, for use in keys.
int new_store_id(kx_context *ctx);

/// Whether nothing but store keys holds a value; for needs_reap slots, which run under KX_LOCK_MEMORY, as the keys'
/// share of the count changes.
inline bool held_only_by_keys(const kx_key_storable &value)
{
    return read_count(nullptr, value.storable.refs) == value.store_key_refs;
}

/// Puts off reaping until the end of the scope.
class [[nodiscard]] DeferReaping : Pinned {
public:
    explicit DeferReaping(kx_context *ctx) : ctx_{ctx} { kx_defer_reap_start(ctx_); }
    ~DeferReaping() { kx_defer_reap_end(ctx_); }

private:
    kx_context *ctx_;
};

} // namespace kx
