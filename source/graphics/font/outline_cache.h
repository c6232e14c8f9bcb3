// Outlines of glyphs as loaded for rendering, kept so that a glyph drawn at several positions within a pixel is
// loaded once. Small glyphs are rendered at each of a few such positions, and loading the outline is most of the
// cost of rendering one.
#pragma once

#include "graphics/font/glyph_loading.h"
#include "support/rw_lock.h"

#include <array>
#include <atomic>

namespace kx {

/// A glyph under the transform of a load, without its translation.
struct OutlineKey {
    int gid;
    std::array<FT_Fixed, 4> matrix;

    bool operator==(const OutlineKey &) const = default;
};

/// A few outlines of one font, each in the slot that its key hashes to, within a budget of bytes. It has locks of its
/// own, apart from the faces', since fonts that each thread makes from one file use the cache of their glyph twin:
/// each guards some of the slots, and is held for no longer than copying an outline. Under it only FreeType's
/// allocator runs, which takes KX_LOCK_MEMORY (docs/architecture.md, "Threads"; debug builds check it).
class OutlineCache : Pinned {
public:
    static constexpr size_t budget = 128 << 10;

    /// A copy of the outline of `key`, or null when it is not cached or cannot be copied.
    DetachedGlyph copy(const OutlineKey &key) const;

    /// Keeps an outline glyph in place of any other in its slot, unless that would go beyond the budget.
    void keep(const OutlineKey &key, DetachedGlyph outline);

    /// What the outlines kept take, near enough.
    size_t bytes() const { return bytes_; }

private:
    static constexpr size_t slot_count = 128;

    struct Slot {
        OutlineKey key;
        DetachedGlyph outline;
    };

    static constexpr size_t lock_count = 16;

    size_t slot_of(const OutlineKey &key) const;
    RwLock &lock_of(size_t slot) const { return locks_[slot % lock_count]; }

    std::array<Slot, slot_count> slots_;
    std::atomic<size_t> bytes_ = 0; ///< Of the outlines kept.
    mutable std::array<RwLock, lock_count> locks_;
};

/// The cache of a font, made on first use. Takes no lock.
OutlineCache &outline_cache(kx_context *ctx, kx_font &font);

/// Empties a font's cache and frees it. Takes the font's FaceLock.
void drop_outline_cache(kx_context *ctx, kx_font &font);

} // namespace kx
