#include "graphics/font/outline_cache.h"

#include "runtime/memory.h"
#include "support/hash.h"

namespace kx {

OutlineCache::Slot &OutlineCache::slot_of(const OutlineKey &key)
{
    uint64_t hash = static_cast<uint32_t>(key.gid);
    for (const FT_Fixed field : key.matrix)
        hash = hash * 1000003 + static_cast<uint64_t>(field);
    return slots_[mix_bits(hash) % slot_count];
}

const OutlineCache::Slot &OutlineCache::slot_of(const OutlineKey &key) const
{
    return const_cast<OutlineCache *>(this)->slot_of(key);
}

DetachedGlyph OutlineCache::copy(const OutlineKey &key) const
{
    const Slot &slot = slot_of(key);
    FT_Glyph copy = nullptr;
    if (!slot.outline || !(slot.key == key) || FT_Glyph_Copy(slot.outline.get(), &copy))
        return nullptr;
    return DetachedGlyph{copy};
}

void OutlineCache::keep(const OutlineKey &key, DetachedGlyph outline)
{
    Slot &slot = slot_of(key);
    slot.key = key;
    slot.outline = std::move(outline);
}

OutlineCache &outline_cache(kx_context *ctx, kx_font &font)
{
    OutlineCache *cache = font.outlines.load(std::memory_order_acquire);
    if (cache)
        return *cache;
    Owned<OutlineCache> fresh = make_owned<OutlineCache>(ctx);
    return font.outlines.compare_exchange_strong(cache, fresh.get()) ? *fresh.release() : *cache;
}

void drop_outline_cache(kx_context *ctx, kx_font &font)
{
    OutlineCache *cache = font.outlines.exchange(nullptr);
    if (!cache)
        return;
    {
        // Its outlines go back to FreeType.
        const Lock lock{ctx, KX_LOCK_LIBRARY};
        std::destroy_at(cache);
    }
    kx_free(ctx, cache);
}

} // namespace kx
