#include "graphics/font/outline_cache.h"

#include "runtime/memory.h"
#include "support/hash.h"

namespace kx {
namespace {

/// What an outline glyph takes, near enough.
size_t size_of(const DetachedGlyph &glyph)
{
    const FT_Outline &outline = reinterpret_cast<const FT_OutlineGlyphRec *>(glyph.get())->outline;
    return sizeof(FT_OutlineGlyphRec) + static_cast<size_t>(outline.n_points) * (sizeof(FT_Vector) + 1) +
           static_cast<size_t>(outline.n_contours) * sizeof(short);
}

enum class Hold { shared, alone };

/// Holds one of the cache's locks until the end of the scope, shared to read a slot or alone to change it, in its place
/// among the locks.
template <Hold hold>
class [[nodiscard]] SlotLock : Pinned {
public:
    explicit SlotLock(RwLock &lock) : lock_{lock}
    {
        taking_lock(LockLevel::outline_slots);
        if constexpr (hold == Hold::shared)
            lock_.lock_shared();
        else
            lock_.lock();
    }

    ~SlotLock()
    {
        if constexpr (hold == Hold::shared)
            lock_.unlock_shared();
        else
            lock_.unlock();
        letting_go_of_lock(LockLevel::outline_slots);
    }

private:
    RwLock &lock_;
};

} // namespace

size_t OutlineCache::slot_of(const OutlineKey &key) const
{
    uint64_t hash = static_cast<uint32_t>(key.gid);
    for (const FT_Fixed field : key.matrix)
        hash = hash * 1000003 + static_cast<uint64_t>(field);
    return mix_bits(hash) % slot_count;
}

DetachedGlyph OutlineCache::copy(const OutlineKey &key) const
{
    const size_t index = slot_of(key);
    const SlotLock<Hold::shared> lock{lock_of(index)};
    const Slot &slot = slots_[index];
    FT_Glyph copy = nullptr;
    if (!slot.outline || !(slot.key == key) || FT_Glyph_Copy(slot.outline.get(), &copy))
        return nullptr;
    return DetachedGlyph{copy};
}

void OutlineCache::keep(const OutlineKey &key, DetachedGlyph outline)
{
    // What the slot held, and an outline that does not fit, go back to FreeType after the lock is let go.
    DetachedGlyph replaced;
    const size_t index = slot_of(key);
    const SlotLock<Hold::alone> lock{lock_of(index)};
    Slot &slot = slots_[index];
    if (slot.outline)
        bytes_ -= size_of(slot.outline);
    replaced = std::move(slot.outline);
    // Other slots may change meanwhile, so the budget holds near enough.
    const size_t size = size_of(outline);
    if (bytes_ + size > budget)
        return;
    slot.key = key;
    slot.outline = std::move(outline);
    bytes_ += size;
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
        const FaceLock lock{font};
        std::destroy_at(cache);
    }
    kx_free(ctx, cache);
}

} // namespace kx
