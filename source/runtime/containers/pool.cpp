#include "kelvo/containers.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

#include <cstring>

namespace {

constexpr size_t alignment = 8;
constexpr size_t chunk_size = 4096;

/// A request of this size or more gets a block of its own, so that it does not waste the rest of a chunk.
constexpr size_t large_size = 1024;

/// The usable bytes follow.
struct alignas(alignment) Block {
    Block *next;
};

} // namespace

struct kx_pool {
    Block *blocks;
    char *pos, *end; // What is left of the current chunk.
};

namespace {

char *add_block(kx_context *ctx, kx_pool &pool, size_t size)
{
    auto *block = static_cast<Block *>(kx_calloc(ctx, 1, kx::size_sum(ctx, sizeof(Block), size)));
    block->next = std::exchange(pool.blocks, block);
    return reinterpret_cast<char *>(block + 1);
}

void start_chunk(kx_context *ctx, kx_pool &pool)
{
    pool.pos = add_block(ctx, pool, chunk_size);
    pool.end = pool.pos + chunk_size;
}

} // namespace

kx_pool *kx_new_pool(kx_context *ctx)
{
    kx::Ref pool{ctx, kx::make<kx_pool>(ctx)};
    start_chunk(ctx, *pool);
    return pool.release();
}

void *kx_pool_alloc(kx_context *ctx, kx_pool *pool, size_t size)
{
    if (size >= large_size)
        return add_block(ctx, *pool, size);
    size = kx::divide_up(size, alignment) * alignment;
    if (size > static_cast<size_t>(pool->end - pool->pos))
        start_chunk(ctx, *pool);
    return std::exchange(pool->pos, pool->pos + size);
}

char *kx_pool_strdup(kx_context *ctx, kx_pool *pool, const char *text)
{
    const size_t size = std::strlen(text) + 1;
    return static_cast<char *>(std::memcpy(kx_pool_alloc(ctx, pool, size), text, size));
}

void kx_drop_pool(kx_context *ctx, kx_pool *pool)
{
    if (!pool)
        return;
    // Oldest first: the allocator then merges each block with the one freed before it, and gives the whole run back
    // at once rather than a block at a time.
    Block *oldest = nullptr;
    while (pool->blocks)
        oldest = std::exchange(pool->blocks, std::exchange(pool->blocks->next, oldest));
    while (oldest)
        kx_free(ctx, std::exchange(oldest, oldest->next));
    kx::destroy(ctx, pool);
}
