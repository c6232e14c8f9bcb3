#include "runtime/memory.h"

#include "kelvo/store.h"
#include "support/bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

/// Asks the system to back a large block with large pages where it can. A page of pixels at 150 dpi takes six to eight
/// megabytes, which would otherwise be faulted in four kilobytes at a time, and threads drawing side by side fault
/// theirs in at once. The advice covers the whole pages that the block lies on, and only says how memory is to be
/// backed, so the bytes of a neighbouring block that share its first or last page are not changed by it.
void advise_large_pages([[maybe_unused]] void *block, [[maybe_unused]] size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t large_page = size_t{2} << 20;
    if (!block || size < 2 * large_page)
        return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
}

void *kx_alloc_default_malloc(void *, size_t size)
{
    void *block = std::malloc(size);
    advise_large_pages(block, size);
    return block;
}

void *kx_alloc_default_realloc(void *, void *old, size_t size)
{
    void *block = std::realloc(old, size);
    advise_large_pages(block, size);
    return block;
}

void kx_alloc_default_free(void *, void *block)
{
    std::free(block);
}

} // namespace

// A host's allocator is called under the memory lock, but the C library's only while the store gives memory back, so
// that threads do not queue for it.
bool kx::allocates_with_c_library(const kx_context *ctx)
{
    const kx_alloc_context &alloc = *ctx->alloc;
    return alloc.malloc == kx_alloc_default_malloc && alloc.realloc == kx_alloc_default_realloc &&
           alloc.free == kx_alloc_default_free;
}

bool kx::free_spare_blocks_held(kx_context *ctx)
{
    const auto free_kept = [&](kx::SpareBlocks::Block &kept) {
        const bool held = kept.data != nullptr;
        if (held)
            ctx->alloc->free(ctx->alloc->user, std::exchange(kept.data, nullptr));
        kept.size = 0;
        return held;
    };
    bool any = false;
    for (kx::SpareBlocks::Block &spare : ctx->spare_blocks.blocks)
        any |= free_kept(spare);
    any |= free_kept(ctx->spare_blocks.scratch);
    return any;
}

namespace {

/// Repeats a request to the allocator for as long as the context's spare blocks and the store can give memory back.
void *request_with_scavenging(kx_context *ctx, size_t size, auto request)
{
    if (size > PTRDIFF_MAX)
        return nullptr;
    if (kx::allocates_with_c_library(ctx)) {
        if (void *block = request())
            return block;
    }
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    int phase = 0;
    do {
        if (void *block = request())
            return block;
    } while (kx_store_scavenge(ctx, size, &phase));
    ++ctx->refusals;
    return nullptr;
}

void *kx_malloc_imp(kx_context *ctx, size_t size)
{
    if (size == 0)
        return nullptr;
    return request_with_scavenging(ctx, size, [=] { return ctx->alloc->malloc(ctx->alloc->user, size); });
}

void *kx_realloc_imp(kx_context *ctx, void *block, size_t size)
{
    if (size == 0) {
        kx_free(ctx, block);
        return nullptr;
    }
    return request_with_scavenging(ctx, size, [=] { return ctx->alloc->realloc(ctx->alloc->user, block, size); });
}

void *zeroed(void *block, size_t size)
{
    return block ? std::memset(block, 0, size) : nullptr;
}

void *array_or_throw(kx_context *ctx, const char *operation, size_t count, size_t size, auto allocate)
{
    const auto bytes = kx::checked_mul(count, size);
    if (!bytes)
        kx_throw(ctx, KX_ERROR_MEMORY, "%s (%zu x %zu bytes) failed (size_t overflow)", operation, count, size);
    void *block = allocate(*bytes);
    if (!block && *bytes != 0)
        kx_throw(ctx, KX_ERROR_MEMORY, "%s (%zu x %zu bytes) failed", operation, count, size);
    return block;
}

void *array_or_null(const char *operation, size_t count, size_t size, auto allocate)
{
    if (const auto bytes = kx::checked_mul(count, size))
        return allocate(*bytes);
    std::fprintf(stderr, "error: %s (%zu x %zu bytes) failed (size_t overflow)\n", operation, count, size);
    return nullptr;
}

} // namespace

const kx_alloc_context kx_alloc_default{nullptr, kx_alloc_default_malloc, kx_alloc_default_realloc,
                                        kx_alloc_default_free};

void *kx_malloc(kx_context *ctx, size_t size)
{
    void *block = kx_malloc_imp(ctx, size);
    if (!block && size != 0)
        kx_throw(ctx, KX_ERROR_MEMORY, "malloc of %zu bytes failed", size);
    return block;
}

void *kx_malloc_no_throw(kx_context *ctx, size_t size)
{
    return kx_malloc_imp(ctx, size);
}

void *kx_malloc_array(kx_context *ctx, size_t count, size_t size)
{
    return array_or_throw(ctx, "malloc of array", count, size, [=](size_t bytes) { return kx_malloc_imp(ctx, bytes); });
}

void *kx_malloc_array_no_throw(kx_context *ctx, size_t count, size_t size)
{
    return array_or_null("malloc of array", count, size, [=](size_t bytes) { return kx_malloc_imp(ctx, bytes); });
}

void *kx_calloc(kx_context *ctx, size_t count, size_t size)
{
    return array_or_throw(ctx, "calloc", count, size,
                          [=](size_t bytes) { return zeroed(kx_malloc_imp(ctx, bytes), bytes); });
}

void *kx_calloc_no_throw(kx_context *ctx, size_t count, size_t size)
{
    return array_or_null("calloc of array", count, size,
                         [=](size_t bytes) { return zeroed(kx_malloc_imp(ctx, bytes), bytes); });
}

void *kx_resize_array(kx_context *ctx, void *block, size_t count, size_t size)
{
    return array_or_throw(ctx, "resize array", count, size,
                          [=](size_t bytes) { return kx_realloc_imp(ctx, block, bytes); });
}

void *kx_resize_array_no_throw(kx_context *ctx, void *block, size_t count, size_t size)
{
    return array_or_null("resize array", count, size, [=](size_t bytes) { return kx_realloc_imp(ctx, block, bytes); });
}

char *kx_strdup(kx_context *ctx, const char *text)
{
    return kx::copy_string(ctx, text);
}

void kx_free(kx_context *ctx, void *block)
{
    if (!block)
        return;
    if (kx::allocates_with_c_library(ctx)) {
        std::free(block);
        return;
    }
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    ctx->alloc->free(ctx->alloc->user, block);
}

namespace kx {

namespace {

/// Smaller blocks come and go through the allocator quickly enough.
constexpr size_t smallest_spare_block = 256 << 10;

/// The most that a context keeps for take_scratch_block between uses.
constexpr size_t largest_scratch_block = size_t{64} << 20;

/// Takes the kept block out of the list, so that scavenging cannot free it while it is in use.
void *unlink_spare(SpareBlocks &spares, SpareBlocks::Block *spare)
{
    void *block = spare->data;
    std::shift_left(spare, spares.blocks.end(), 1);
    spares.blocks.back() = {};
    return block;
}

/// Grows a kept block that falls short of `size` by at most an eighth of it. Pages of one document differ in size by
/// a pixel or two, and the allocator can usually extend a block in place or move its pages without touching them,
/// where a new block would have to be faulted in afresh.
void *grow_spare(kx_context *ctx, void *block, size_t size)
{
    if (void *grown = kx_resize_array_no_throw(ctx, block, size, 1))
        return grown;
    kx_free(ctx, block);
    return kx_malloc(ctx, size);
}

} // namespace

void *take_block(kx_context *ctx, size_t size)
{
    if (size < smallest_spare_block)
        return kx_malloc(ctx, size);
    SpareBlocks &spares = ctx->spare_blocks;
    SpareBlocks::Block *nearest_smaller = nullptr;
    for (auto spare = spares.blocks.begin(); spare != spares.blocks.end() && spare->data; ++spare) {
        // Taken only where at most an eighth of it would lie unused.
        if (spare->size >= size && spare->size - size <= spare->size / 8)
            return unlink_spare(spares, spare);
        if (spare->size < size && size - spare->size <= size / 8 &&
            (!nearest_smaller || spare->size > nearest_smaller->size))
            nearest_smaller = spare;
    }
    if (nearest_smaller)
        return grow_spare(ctx, unlink_spare(spares, nearest_smaller), size);
    return kx_malloc(ctx, size);
}

void give_block(kx_context *ctx, void *block, size_t size)
{
    if (!block || size < smallest_spare_block) {
        kx_free(ctx, block);
        return;
    }
    auto &blocks = ctx->spare_blocks.blocks;
    auto empty = std::ranges::find(blocks, nullptr, &SpareBlocks::Block::data);
    if (empty == blocks.end()) {
        kx_free(ctx, blocks.front().data);
        std::shift_left(blocks.begin(), blocks.end(), 1);
        empty = blocks.end() - 1;
    }
    *empty = {block, size};
}

void *take_scratch_block(kx_context *ctx, size_t &size)
{
    SpareBlocks::Block &scratch = ctx->spare_blocks.scratch;
    void *block = std::exchange(scratch.data, nullptr);
    const size_t kept = std::exchange(scratch.size, 0);
    if (block && kept >= size) {
        size = kept;
        return block;
    }
    // What the block held is of no use, but growing it keeps the pages it has, where the allocator can.
    if (block)
        return grow_spare(ctx, block, size);
    return kx_malloc(ctx, size);
}

void give_scratch_block(kx_context *ctx, void *block, size_t size)
{
    SpareBlocks::Block &scratch = ctx->spare_blocks.scratch;
    if (!block || size > largest_scratch_block || (scratch.data && scratch.size >= size)) {
        kx_free(ctx, block);
        return;
    }
    kx_free(ctx, scratch.data);
    scratch = {block, size};
}

bool free_spare_blocks(kx_context *ctx)
{
    if (allocates_with_c_library(ctx))
        return free_spare_blocks_held(ctx);
    const Lock lock{ctx, KX_LOCK_MEMORY};
    return free_spare_blocks_held(ctx);
}

void throw_size_overflow(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_MEMORY, "size of allocation is out of range");
}

char *copy_string(kx_context *ctx, std::string_view text)
{
    auto *copy = static_cast<char *>(kx_malloc(ctx, text.size() + 1));
    copy_bytes(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace kx
