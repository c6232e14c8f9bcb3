// The FreeType library that all fonts of a context and its clones share.
//
// Faces are opened and closed under KX_LOCK_LIBRARY, and used under their font's FaceLock. Nothing may allocate through
// the context under either: running short of memory scavenges the store, which drops fonts, which takes the library
// lock again. FreeType's own allocations take only KX_LOCK_MEMORY, the innermost lock (docs/architecture.md,
// "Threads").
#pragma once

#include "graphics/font/font.h"
#include "runtime/context.h"
#include "support/bytes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

namespace kx {

/// Holds a FreeType library for as long as any face is open.
class FreeType : Pinned {
public:
    explicit FreeType(const kx_context &creator);

    /// The bytes must outlive the face. Both calls take the lock.
    FT_Face open_face(kx_context *ctx, Bytes file, int index);
    void close_face(kx_context *ctx, FT_Face face);

private:
    void start(kx_context *ctx);
    void stop_if_unused(kx_context *ctx);

    /// No more than the host's allocator and locks, because the context that had them may go before its clones.
    kx_context host_{};
    FT_MemoryRec_ memory_{};
    FT_Library library_ = nullptr;
    int open_faces_ = 0;
};

/// While one lives, what FreeType allocates on this thread does not fail for want of memory: blocks that the host
/// refuses come from elsewhere, and ran_short() tells of them. It guards FreeType code that mishandles a refusal.
class SpareMemory : Pinned {
public:
    SpareMemory();
    ~SpareMemory();

    bool ran_short() const;
    /// Throws KX_ERROR_MEMORY if it did.
    void throw_if_short(kx_context *ctx, const char *what) const;
};

/// Whether the host has refused a block that FreeType asked for on this thread, outside SpareMemory, since the last
/// call. FreeType copes with those refusals, and answers FT_Err_Out_Of_Memory.
bool took_refusal();

/// A face's units to the em, which a broken font may give as 0.
inline int units_per_em(FT_Face face)
{
    return face->units_per_EM != 0 ? face->units_per_EM : 1000;
}

} // namespace kx
