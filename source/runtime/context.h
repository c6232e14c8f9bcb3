// The context record. source/context.cpp assembles it and takes it apart.
#pragma once

#include "kelvo/context.h"
#include "kelvo/device.h"
#include "support/lock_order.h"
#include "support/rw_lock.h"
#include "support/scope.h"

#include <array>
#include <atomic>
#include <cstddef>

struct kx_aa_context;
struct kx_cmm_instance;
struct kx_colorspace_context;
struct kx_document_handler_context;
struct kx_error_context;
struct kx_font_context;
struct kx_glyph_cache;
struct kx_output_context;
struct kx_store;
struct kx_style_context;
struct kx_tuning_context;
struct kx_warn_context;

namespace kx {

/// Large blocks that were given back, kept for the next block of about their size: a page and the layers drawn on it
/// are as large as those of the page before, and memory fresh from the system has to be faulted in page by page.
struct SpareBlocks {
    static constexpr int count = 4;

    struct Block {
        void *data;
        size_t size;
    };
    std::array<Block, count> blocks; ///< The oldest first; empty ones at the end.
    /// The block of take_scratch_block, as large as the largest asked for so far, or empty while it is in use.
    Block scratch;
};

} // namespace kx

struct kx_context {
    void *user;
    const kx_alloc_context *alloc;
    kx_locks_context locks;
    bool has_locks; // False with the default locks, which need not even be called.

    // Each context has its own.
    kx_error_context *error;
    kx_warn_context *warn;
    kx_cmm_instance *cmm_instance;
    kx_aa_context *aa;
    uint16_t seed48[7]; // The generator's state and multiplier, low words first, and its addend.
    int nesting;        // Of kx::DepthGuard, with the stack address of the outermost.
    uintptr_t nesting_base;
    int content_nesting;      // Of PDF content streams that run each other.
    bool content_states_full; // A processor found no room for another saved state; its stream ends there.
    int type3_fonts_below;    // For the Type 3 glyph being recorded; see graphics/font/type3.cpp.
    unsigned refusals;        // Requests that the allocator refused even after the store had given back what it could.
    // Of the run in progress, if it has one: for long decoding, and for devices that leave out what they cannot draw.
    kx_progress *run_progress;
    kx::SpareBlocks spare_blocks;
    // The document writer whose call threw last, until it is called again or dropped: dropping it need not warn then.
    const struct kx_document_writer *failed_writer;

    // Shared with clones, and counted.
    kx_font_context *font;
    kx_colorspace_context *colorspace;
    kx_style_context *style;
    kx_store *store;
    kx_glyph_cache *glyph_cache;
    kx_tuning_context *tuning;
    kx_document_handler_context *handler;
    kx_output_context *output;
};

namespace kx {

/// Where each of the host's locks stands in the order of all locks.
inline LockLevel level_of(kx_lock_number lock)
{
    constexpr std::array<LockLevel, KX_LOCK_COUNT> levels{LockLevel::memory, LockLevel::library,
                                                          LockLevel::glyph_cache};
    return levels[static_cast<size_t>(lock)];
}

} // namespace kx

inline void kx_lock(kx_context *ctx, kx_lock_number lock)
{
    kx::taking_lock(kx::level_of(lock));
    if (ctx->has_locks)
        ctx->locks.lock(ctx->locks.user, lock);
}

inline void kx_unlock(kx_context *ctx, kx_lock_number lock)
{
    if (ctx->has_locks)
        ctx->locks.unlock(ctx->locks.user, lock);
    kx::letting_go_of_lock(kx::level_of(lock));
}

namespace kx {

/// Whether the host asks the run in progress to stop. Hosts set the flag from other threads.
inline bool abort_requested(const kx_context *ctx)
{
    return ctx->run_progress && std::atomic_ref<int>{ctx->run_progress->abort}.load(std::memory_order_relaxed) != 0;
}

/// Held shared by each thread while it uses a font's face, and alone by a text shaper, which may work on any face
/// while it holds KX_LOCK_LIBRARY. Its place among the locks is in docs/architecture.md ("Threads").
extern constinit RwLock faces_in_use;

/// Holds a host lock until the end of the scope. The host's locks nest in the order of docs/architecture.md
/// ("Threads"), which debug builds check.
class [[nodiscard]] Lock : Pinned {
public:
    Lock(kx_context *ctx, kx_lock_number lock) : ctx_{ctx}, lock_{lock} { kx_lock(ctx_, lock_); }
    ~Lock() { kx_unlock(ctx_, lock_); }

private:
    kx_context *ctx_;
    kx_lock_number lock_;
};

/// Lets go of a held lock until the end of the scope.
class [[nodiscard]] Unlock : Pinned {
public:
    Unlock(kx_context *ctx, kx_lock_number lock) : ctx_{ctx}, lock_{lock} { kx_unlock(ctx_, lock_); }
    ~Unlock() { kx_lock(ctx_, lock_); }

private:
    kx_context *ctx_;
    kx_lock_number lock_;
};

} // namespace kx
