// The font context: FreeType, the host's hooks and the fonts that a context and its clones remember.
#pragma once

#include "graphics/font/base14.h"
#include "graphics/font/freetype.h"
#include "graphics/refs.h"

#include <array>

namespace kx {

/// A font that is made on first use, by whichever thread comes first.
class CachedFont {
public:
    /// Borrows the font. While there is none, `load` is asked for a new reference or null.
    kx_font *get(kx_context *ctx, auto load)
    {
        kx_font *cached = font_.load(std::memory_order_acquire);
        if (cached)
            return cached;
        Ref<kx_font> loaded{ctx, load()};
        return font_.compare_exchange_strong(cached, loaded.get()) ? loaded.release() : cached;
    }

    void release(kx_context *ctx) { kx_drop_font(ctx, font_.exchange(nullptr)); }

private:
    std::atomic<kx_font *> font_{};
};

inline constexpr int cjk_ordering_count = KX_ADOBE_KOREA1 + 1;
inline constexpr int fallback_row_count = 256;

} // namespace kx

struct kx_font_context {
    explicit kx_font_context(const kx_context &creator) : freetype{creator} {}

    int refs = 1;
    kx::FreeType freetype;

    kx_load_system_font_fn *load_font = nullptr;
    kx_load_system_cjk_font_fn *load_cjk_font = nullptr;
    kx_load_system_fallback_font_fn *load_fallback_font = nullptr;

    std::array<kx::CachedFont, kx::base14_font_count> base14;
    std::array<kx::CachedFont, 2 * kx::cjk_ordering_count> cjk;      ///< For each ordering: sans serif, serif.
    std::array<kx::CachedFont, 2 * kx::fallback_row_count> fallback; ///< For each row: serif, sans serif.
    std::array<kx::CachedFont, 3> last_resort;

    /// Fonts that are their own glyph twins, linked by next_original, under KX_LOCK_LIBRARY. A font leaves the list as
    /// it is dropped, so the list holds no reference.
    kx_font *originals = nullptr;
};

void kx_new_font_context(kx_context *ctx);
kx_font_context *kx_keep_font_context(kx_context *ctx);
void kx_drop_font_context(kx_context *ctx);
