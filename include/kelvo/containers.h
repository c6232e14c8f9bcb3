/* A hash table, a memory pool and a search tree. None of them locks; whatever allocates throws when memory runs out. */
#ifndef KELVO_CONTAINERS_H
#define KELVO_CONTAINERS_H

#include "kelvo/system.h"

#include <stddef.h>

KX_BEGIN_C

typedef void kx_drop_value_fn(kx_context *ctx, void *value);

/* Maps keys of a fixed number of raw bytes (zero any padding) to pointers that are not NULL. */
typedef struct kx_hash_table kx_hash_table;

typedef void kx_hash_for_each_fn(kx_context *ctx, void *state, void *key, int keylen, void *value);

/* lock is the number of the lock that callers hold while they use the table, or -1. With KX_LOCK_MEMORY an insertion
 * releases that lock while it allocates. drop_value, when not NULL, gets every value left when the table is dropped. */
KX_API kx_hash_table *kx_new_hash_table(kx_context *ctx, int initial_size, int keylen, int lock,
                                        kx_drop_value_fn *drop_value);
KX_API void kx_drop_hash_table(kx_context *ctx, kx_hash_table *table);

/* The value stored under key, or NULL. */
KX_API void *kx_hash_find(kx_context *ctx, kx_hash_table *table, const void *key);

/* Stores value and returns NULL. When the key is taken it warns and returns the value that stays there instead. */
KX_API void *kx_hash_insert(kx_context *ctx, kx_hash_table *table, const void *key, void *value);

/* Forgets key without dropping its value; warns when it is missing. */
KX_API void kx_hash_remove(kx_context *ctx, kx_hash_table *table, const void *key);

/* Visits every entry. The callback must not insert or remove. */
KX_API void kx_hash_for_each(kx_context *ctx, kx_hash_table *table, void *state, kx_hash_for_each_fn *callback);

/* Hands out zeroed, 8-byte aligned memory that is all released when the pool is dropped. */
typedef struct kx_pool kx_pool;

/*
 * A pool hands out memory that lives until the pool is dropped, all at once; the caller owns the pool. Allocations are
 * aligned for any pointer, and each throws the memory error when the allocator fails.
 */
KX_API kx_pool *kx_new_pool(kx_context *ctx);
KX_API void *kx_pool_alloc(kx_context *ctx, kx_pool *pool, size_t size);
KX_API char *kx_pool_strdup(kx_context *ctx, kx_pool *pool, const char *text);
KX_API void kx_drop_pool(kx_context *ctx, kx_pool *pool);

/* A balanced tree that maps strings to pointers. The empty tree is NULL. */
typedef struct kx_tree kx_tree;

/* The value stored under key, or NULL. */
KX_API void *kx_tree_lookup(kx_context *ctx, kx_tree *root, const char *key);

/* Adds value under a copy of key, even when the key is there already, and returns the new root. After a throw the tree
 * is as it was. */
KX_API kx_tree *kx_tree_insert(kx_context *ctx, kx_tree *root, const char *key, void *value);

/* Releases the tree, passing every value to drop_value when that is not NULL. */
KX_API void kx_drop_tree(kx_context *ctx, kx_tree *root, kx_drop_value_fn *drop_value);

KX_END_C

#endif
