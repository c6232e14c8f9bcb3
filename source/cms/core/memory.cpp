/*
 * Sends the engine's allocations through the handler table of the resolved context, and supplies
 * default handlers built on the C library. The cmsMem functions turn down sizes beyond 32 bits,
 * then `request` calls the chosen handler and counts a null answer in the context's `refusals`.
 * RefusalWatch compares that counter with its value at construction, so a caller learns of a
 * failure that a step in between passed over.
 */
#include "cms/core/memory.h"

#include <cstdlib>
#include <cstring>

#include "cms/core/context.h"

namespace kx::cms {
namespace {

/// The default handlers take a larger request for a sign of a corrupt profile.
constexpr uint32_t default_limit = 512 << 20;

// A size that fails here never reaches a handler, so it is answered with null but not counted as a
// refusal.
bool fits_handlers(uint64_t size)
{
    return size <= std::numeric_limits<uint32_t>::max();
}

} // namespace

void *cmsDefaultMalloc(cmsEngineContext *, uint32_t size)
{
    return size > default_limit ? nullptr : std::malloc(size);
}

void cmsDefaultFree(cmsEngineContext *, void *block)
{
    std::free(block);
}

void *cmsDefaultRealloc(cmsEngineContext *, void *block, uint32_t size)
{
    // A refusal leaves the old block allocated and still owned by the caller; Array::reserve
    // relies on this to keep its contents.
    return size > default_limit ? nullptr : std::realloc(block, size);
}

void *cmsDefaultMallocZero(cmsEngineContext *ctx, uint32_t size)
{
    // Goes back through the context's malloc handler, so it also serves a plug-in that brings no
    // zeroing of its own. A failure is then counted twice, which does no harm: the watch only asks
    // whether the counter moved.
    void *block = cmsMemAlloc(ctx, size);
    return block ? std::memset(block, 0, size) : nullptr;
}

void *cmsDefaultCalloc(cmsEngineContext *ctx, uint32_t count, uint32_t size)
{
    // Widened before multiplying: 65536 * 65536 would wrap to 0 in 32 bits, but here gives
    // 4294967296 and is turned down.
    const uint64_t total = uint64_t{count} * size;
    return total == 0 || total > default_limit ? nullptr : cmsMemAllocZero(ctx, static_cast<size_t>(total));
}

void *cmsDefaultDup(cmsEngineContext *ctx, const void *source, uint32_t size)
{
    void *block = size > default_limit ? nullptr : cmsMemAlloc(ctx, size);
    // Without a source the caller gets the block with its contents uninitialised.
    return block && source ? std::memcpy(block, source, size) : block;
}

bool cmsInstallMemoryPlugin(cmsEngineContext *ctx, const cmsMemoryPlugin *plugin)
{
    if (!plugin)
        return true;
    // Checked before anything is stored, so a refused plug-in leaves the present handlers in
    // place.
    if (!plugin->malloc_fn || !plugin->free_fn || !plugin->realloc_fn)
        return false;
    // The defaults that fill the optional slots allocate through the new malloc_fn, so their
    // blocks suit the new free_fn.
    resolve(ctx).memory = {.malloc_fn = plugin->malloc_fn,
                           .malloc_zero_fn = plugin->malloc_zero_fn ? plugin->malloc_zero_fn : cmsDefaultMallocZero,
                           .free_fn = plugin->free_fn,
                           .realloc_fn = plugin->realloc_fn,
                           .calloc_fn = plugin->calloc_fn ? plugin->calloc_fn : cmsDefaultCalloc,
                           .dup_fn = plugin->dup_fn ? plugin->dup_fn : cmsDefaultDup};
    return true;
}

namespace {

/// Passes a request for `bytes` bytes to one of the handlers, and counts a refusal.
template <auto slot, class... Arguments>
void *request(cmsEngineContext *ctx, uint64_t bytes, Arguments... arguments)
{
    cmsEngineContext &context = resolve(ctx);
    // The table comes from the resolved context, but the handler receives the pointer as the
    // caller gave it.
    void *block = (context.memory.*slot)(ctx, arguments...);
    // Null is a legitimate answer to a request for zero bytes. Relaxed order is enough because the
    // counter publishes no other data.
    if (!block && bytes != 0)
        context.refusals.fetch_add(1, std::memory_order_relaxed);
    return block;
}

} // namespace

void *cmsMemAlloc(cmsEngineContext *ctx, size_t size)
{
    return fits_handlers(size) ? request<&cmsMemoryHandlers::malloc_fn>(ctx, size, static_cast<uint32_t>(size))
                               : nullptr;
}

void *cmsMemAllocZero(cmsEngineContext *ctx, size_t size)
{
    return fits_handlers(size) ? request<&cmsMemoryHandlers::malloc_zero_fn>(ctx, size, static_cast<uint32_t>(size))
                               : nullptr;
}

void *cmsMemCalloc(cmsEngineContext *ctx, size_t count, size_t size)
{
    if (!fits_handlers(count) || !fits_handlers(size))
        return nullptr;
    // Two factors below 2^32 cannot overflow the 64-bit product. The product itself may exceed 32
    // bits, so a calloc handler has to check it.
    return request<&cmsMemoryHandlers::calloc_fn>(ctx, uint64_t{count} * size, static_cast<uint32_t>(count),
                                                  static_cast<uint32_t>(size));
}

void *cmsMemRealloc(cmsEngineContext *ctx, void *block, size_t size)
{
    return fits_handlers(size) ? request<&cmsMemoryHandlers::realloc_fn>(ctx, size, block, static_cast<uint32_t>(size))
                               : nullptr;
}

void *cmsMemDup(cmsEngineContext *ctx, const void *source, size_t size)
{
    return fits_handlers(size) ? request<&cmsMemoryHandlers::dup_fn>(ctx, size, source, static_cast<uint32_t>(size))
                               : nullptr;
}

void cmsMemFree(cmsEngineContext *ctx, void *block)
{
    if (block)
        resolve(ctx).memory.free_fn(ctx, block);
}

// The counter belongs to the context, so a refusal met by another thread using the same context
// also trips the watch.
RefusalWatch::RefusalWatch(cmsEngineContext *ctx)
    : ctx_{ctx}, start_{resolve(ctx).refusals.load(std::memory_order_relaxed)}
{
}

bool RefusalWatch::saw_refusal() const
{
    return resolve(ctx_).refusals.load(std::memory_order_relaxed) != start_;
}

} // namespace kx::cms
