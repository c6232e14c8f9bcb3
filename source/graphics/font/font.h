// The font record, which document loaders fill in and devices read.
#pragma once

#include "kelvo/font.h"
#include "runtime/context.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

struct FT_FaceRec_;
struct kx_display_list;

namespace kx {
class OutlineCache;
}

/// The low 16 kx_device_flag bits that a Type 3 glyph's procedure left on the device that recorded it.
using kx_type3_glyph_flags = uint16_t;

namespace kx {

inline constexpr int type3_glyph_count = 256;

/// What a Type 3 font has in place of a face.
struct Type3Glyphs {
    // Filled by the document loader.
    kx_matrix matrix;
    kx_buffer *procedures[type3_glyph_count]; ///< Owned.
    float widths[type3_glyph_count];
    void *document;  ///< Borrowed until kx_decouple_type3_font.
    void *resources; ///< Owned through drop_resources.
    void (*run)(kx_context *ctx, void *document, void *resources, kx_buffer *procedure, kx_device *device,
                kx_matrix ctm, void *gstate, int nesting, kx_default_colorspaces *default_cs);
    void (*drop_resources)(kx_context *ctx, void *document, void *resources);

    // Filled by kx_prepare_t3_glyph.
    kx_display_list *lists[type3_glyph_count];
    kx_type3_glyph_flags flags[type3_glyph_count];
    int fonts_below; ///< The longest chain of other Type 3 fonts that replaying a list can pass through.
    bool recording;
};

/// A glyph's box in glyph space, measured on first use.
struct GlyphBox {
    kx_rect box;
    std::atomic<bool> known;

    void set(kx_rect measured)
    {
        box = measured;
        known.store(true, std::memory_order_release);
    }
};

/// Glyphs that a face could not load, with the size and the flags that they were loaded with, so that each is tried
/// and reported once. A few are kept; past that the oldest is forgotten, and tried again when next asked for.
class FailedGlyphLoads {
public:
    struct Load {
        int gid;
        int32_t flags;
        int64_t x_scale, y_scale; // The face's size, in its own fixed-point units.

        bool operator==(const Load &) const = default;
    };

    bool contains(const Load &load) const { return std::find(loads_, loads_ + count_, load) != loads_ + count_; }

    void add(const Load &load)
    {
        loads_[next_] = load;
        next_ = (next_ + 1) % capacity;
        count_ = std::min(count_ + 1, capacity);
    }

private:
    static constexpr int capacity = 16;
    Load loads_[capacity] = {};
    int count_ = 0;
    int next_ = 0;
};

} // namespace kx

struct kx_font {
    int refs;
    char name[32];
    kx_buffer *buffer; ///< The font file; null for a Type 3 font.
    unsigned flags;    ///< kx_font_flag_bits.
    FT_FaceRec_ *face; ///< Null for a Type 3 font. Used under a kx::FaceLock.
    kx_shaper_data shaper;
    kx::Type3Glyphs *type3; ///< Null for an outline font.
    kx_rect bbox;
    int glyph_count;

    // A document's own advances, in thousandths of the em, which override those of the face. A font that the
    // host supplies may be given new ones while it is in use, so they are read and written under a kx::FaceLock.
    int width_count;
    int default_width;
    std::atomic<int16_t *> width_table; ///< Owned; indexed by glyph id.

    // Caches. An entry is written once, under a kx::FaceLock or atomically, and then read without a lock.
    kx::GlyphBox *glyph_boxes; ///< One for each glyph, or null when the font's box serves for all.
    std::atomic<std::atomic<float> *> advances;
    std::atomic<uint16_t *> encoding_pages[256];
    std::atomic<kx::OutlineCache *> outlines; ///< Owned; it has a lock of its own.
    kx::FailedGlyphLoads failed_loads;        ///< Under a kx::FaceLock.
    bool has_digest;
    unsigned char digest[16];

    std::atomic<kx_font *> glyph_twin; ///< Null until kx::glyph_twin is first asked; held unless it is this font.
    std::atomic<int> cached_glyphs;    ///< References that entries of the glyph cache hold.
    kx_font *next_original;            ///< In the font context's list of originals, under KX_LOCK_LIBRARY.

    kx::RwLock face_lock; ///< Taken through kx::FaceLock.
};

namespace kx {

/// A font that draws the same glyphs, for the glyph cache to know them by: threads that each open a document have
/// fonts of their own, made from the same files. It is the first font still alive whose file, face and flags are the
/// same byte for byte (its "original"), or this font. A stretched or Type 3 font, whose glyphs depend on more than its
/// file, is its own. Takes KX_LOCK_LIBRARY the first time it is asked for a font.
kx_font *glyph_twin(kx_context *ctx, kx_font &font);

/// Holds a font's face, its width table and its caches' entries for this thread. A face may be used by one thread at a
/// time, but threads that use different faces need not wait for one another, so each font has its lock in place of the
/// library lock. A thread holds one at a time, and takes neither KX_LOCK_LIBRARY nor another FaceLock under it (the
/// order of all locks is in docs/architecture.md, "Threads"; debug builds check it). So nothing may allocate through
/// the context under it: running short of memory scavenges the store, which drops fonts, which takes the library lock.
class [[nodiscard]] FaceLock : Pinned {
public:
    explicit FaceLock(kx_font &font) : font_{font}
    {
        taking_lock(LockLevel::faces_in_use);
        faces_in_use.lock_shared();
        taking_lock(LockLevel::face);
        font_.face_lock.lock();
    }

    ~FaceLock()
    {
        font_.face_lock.unlock();
        letting_go_of_lock(LockLevel::face);
        faces_in_use.unlock_shared();
        letting_go_of_lock(LockLevel::faces_in_use);
    }

private:
    kx_font &font_;
};

} // namespace kx

/// FreeType's text for one of its error codes.
const char *ft_error_string(int error);
