/*
 * Carves aligned pieces off the newest of a chain of blocks and frees the whole chain in one go.
 * Single pieces cannot be given back.
 */
#include "cms/core/pool.h"

#include "cms/core/memory.h"

namespace kx::cms {
namespace {

constexpr size_t first_block_size = 2048;

constexpr size_t aligned(size_t size)
{
    constexpr size_t alignment = alignof(std::max_align_t);
    // Rounds up: with an alignment of 16, 20 becomes 35 / 16 * 16 = 32.
    return (size + alignment - 1) / alignment * alignment;
}

} // namespace

/// The header at the start of a block; it counts as used.
struct Pool::Block {
    Block *older;
    size_t size;
    size_t used;
};

void *Pool::allocate(cmsEngineContext *ctx, size_t size)
{
    constexpr size_t header_size = aligned(sizeof(Block));
    size = aligned(size);
    if (!newest_ || newest_->size - newest_->used < size) {
        // After a block of 2048 the next has 4096 bytes, or more if one request needs it. The rest
        // of the older block stays unused.
        const size_t block_size = std::max(newest_ ? 2 * newest_->size : first_block_size, header_size + size);
        void *memory = cmsMemAlloc(ctx, block_size);
        if (!memory)
            return nullptr;
        newest_ = std::construct_at(static_cast<Block *>(memory), Block{newest_, block_size, header_size});
    }
    std::byte *piece = reinterpret_cast<std::byte *>(newest_) + newest_->used;
    newest_->used += size;
    return piece;
}

void Pool::dispose(cmsEngineContext *ctx)
{
    // The link to the older block is read before its holder is freed.
    while (newest_)
        cmsMemFree(ctx, std::exchange(newest_, newest_->older));
}

} // namespace kx::cms
