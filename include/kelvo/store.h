/*
 * The store: one cache, shared by a context and its clones, for values that are costly to make again.
 *
 * Look a value up, make it when it is missing, and offer it. When the store outgrows its limit or an allocation fails,
 * it evicts the least recently used values that nothing else holds. The limit is soft: values in use stay.
 */
#ifndef KELVO_STORE_H
#define KELVO_STORE_H

#include "kelvo/system.h"

KX_BEGIN_C

typedef struct kx_storable kx_storable;

/* Frees a value whose count has reached zero. Its address also names the kind of value in look-ups. */
typedef void(kx_store_drop_fn)(kx_context *ctx, kx_storable *storable);

/* The start of every value that the store can hold. A count below one marks a static value. */
struct kx_storable {
    int refs;
    kx_store_drop_fn *drop;
};

/* The start of a value that keys may refer to. Once only keys hold it, their items are removed ("reaped"). */
typedef struct kx_key_storable {
    kx_storable storable;
    int store_key_refs;
} kx_key_storable;

/* What items are found by. `bytes` arrives filled with zeros. */
typedef struct kx_store_hash {
    kx_store_drop_fn *drop;
    unsigned char bytes[36];
} kx_store_hash;

/*
 * A kind of key. None of the functions may throw. make_hash_key, cmp_key, format_key and needs_reap may run under
 * KX_LOCK_MEMORY, so they must not allocate, keep or drop.
 */
typedef struct kx_store_type {
    /* Fills hash->bytes and answers 1, or answers 0 to have the key searched for with cmp_key. May be NULL. */
    int (*make_hash_key)(kx_context *ctx, kx_store_hash *hash, void *key);
    void *(*keep_key)(kx_context *ctx, void *key);
    void (*drop_key)(kx_context *ctx, void *key);
    /* Answers 0 for equal keys. */
    int (*cmp_key)(kx_context *ctx, void *a, void *b);
    /* Describes a key for kx_debug_store. */
    void (*format_key)(kx_context *ctx, char *text, size_t size, void *key);
    /* Answers whether the key refers to a value that only keys still hold. May be NULL. */
    int (*needs_reap)(kx_context *ctx, void *key);
} kx_store_type;

/* Add and remove a reference. */
KX_API void *kx_keep_storable(kx_context *ctx, const kx_storable *storable);
KX_API void kx_drop_storable(kx_context *ctx, const kx_storable *storable);
KX_API void *kx_keep_key_storable(kx_context *ctx, const kx_key_storable *storable);
KX_API void kx_drop_key_storable(kx_context *ctx, const kx_key_storable *storable);

/* Add and remove a reference that a key holds. */
KX_API void *kx_keep_key_storable_key(kx_context *ctx, const kx_key_storable *storable);
KX_API void kx_drop_key_storable_key(kx_context *ctx, const kx_key_storable *storable);

/*
 * Offers a storable `value` of `size` bytes under `key`; the store takes references of its own to both, and charges
 * `size` and the size of its own record of the item against its limit. `size` is what the value and the key take
 * beyond what is held elsewhere anyway. Returns NULL,
 * or a new reference to the value that an equal hashed key already has, to use in place of `value`. Never throws:
 * without memory the value is just not cached.
 */
KX_API void *kx_store_item(kx_context *ctx, void *key, void *value, size_t size, const kx_store_type *type);

/* A new reference to the value of kind `drop` under `key`, or NULL. */
KX_API void *kx_find_item(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type);

/* Removes the value of kind `drop` under `key`, if there is one. */
KX_API void kx_remove_item(kx_context *ctx, kx_store_drop_fn *drop, void *key, const kx_store_type *type);

/* Removes the items of one type whose keys pass `test`, which runs under KX_LOCK_MEMORY. */
typedef int(kx_store_filter_fn)(kx_context *ctx, void *arg, void *key);
KX_API void kx_filter_store(kx_context *ctx, kx_store_filter_fn *test, void *arg, const kx_store_type *type);

/* Removes every item. */
KX_API void kx_empty_store(kx_context *ctx);

/*
 * Evicts unused values until the store has at most `percent` of its present size. Answers whether it got there. Below
 * 100 it also gives back the large blocks that the context keeps for its next pixmaps.
 */
KX_API int kx_shrink_store(kx_context *ctx, unsigned int percent);

/*
 * Evicts unused values to help an allocation of `size` bytes that failed, more of them with each call, after giving
 * back the large blocks that the context keeps for its next pixmaps. `*phase` starts at 0. Answers 1 when something was
 * freed and the allocation is worth another try. The first form is for a caller that holds KX_LOCK_MEMORY, the second
 * for one that does not.
 */
KX_API int kx_store_scavenge(kx_context *ctx, size_t size, int *phase);
KX_API int kx_store_scavenge_external(kx_context *ctx, size_t size, int *phase);

/* Put off reaping between these two calls, to drop many values in one pass over the store. They nest. */
KX_API void kx_defer_reap_start(kx_context *ctx);
KX_API void kx_defer_reap_end(kx_context *ctx);

/* Lists the items on standard output, for debugging. Holds KX_LOCK_MEMORY throughout, format_key included. */
KX_API void kx_debug_store(kx_context *ctx);

KX_END_C

#endif
