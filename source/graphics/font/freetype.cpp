#include "graphics/font/freetype.h"

#include "runtime/memory.h"
#include "support/checked.h"

#include FT_MODULE_H

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct ErrorText {
    int code;
    const char *text;
};

// FreeType's header yields its list of errors in whatever form these macros give.
#undef FTERRORS_H_
#undef __FTERRORS_H__
#define FT_ERROR_START_LIST
#define FT_ERRORDEF(name, code, text) {code, text},
#define FT_ERROR_END_LIST
constexpr ErrorText error_texts[] = {
#include FT_ERRORS_H
};

// FreeType's CFF glyph loader, and its Type 1 and TrueType loaders while they open a face, write through a null pointer
// when a block is refused inside them. So while a glyph loads or a face opens, a block that the host refuses comes from
// the C library instead, and the call counts as failed. Such blocks are few, and given back as soon as the call has
// failed; they are known again by their address when FreeType resizes or frees them.
thread_local int glyph_loads;
thread_local bool short_of_memory;
thread_local bool host_refused; // A block, outside those calls.
constinit std::array<std::atomic<void *>, 1024> spare_blocks{};
constinit std::atomic<int> spare_block_count = 0;

/// Takes note of a block from the C library, or gives it back and answers null when there is no room for the note.
void *spare_block(void *block)
{
    if (!block)
        return nullptr;
    for (std::atomic<void *> &slot : spare_blocks) {
        void *empty = nullptr;
        if (slot.compare_exchange_strong(empty, block)) {
            ++spare_block_count;
            return block;
        }
    }
    std::free(block);
    return nullptr;
}

std::atomic<void *> *note_of(void *block)
{
    if (spare_block_count == 0 || !block)
        return nullptr;
    for (std::atomic<void *> &slot : spare_blocks)
        if (slot == block)
            return &slot;
    return nullptr;
}

// These go straight to the host's allocator: they must neither throw nor scavenge.

/// Calls the host's allocator under the memory lock, or the C library's without it: glyphs are rendered on many threads
/// at once, each with several requests.
void *call_allocator(kx_context *host, auto request)
{
    if (kx::allocates_with_c_library(host))
        return request(*host->alloc);
    const kx::Lock lock{host, KX_LOCK_MEMORY};
    return request(*host->alloc);
}

void *allocate_block(FT_Memory memory, long size)
{
    if (size <= 0)
        return nullptr;
    auto *host = static_cast<kx_context *>(memory->user);
    void *block = call_allocator(host, [&](const kx_alloc_context &alloc) { return alloc.malloc(alloc.user, size); });
    if (block)
        return block;
    if (glyph_loads == 0) {
        host_refused = true;
        return nullptr;
    }
    short_of_memory = true;
    return spare_block(std::malloc(size));
}

void free_block(FT_Memory memory, void *block)
{
    if (std::atomic<void *> *note = note_of(block)) {
        *note = nullptr;
        --spare_block_count;
        std::free(block);
    } else {
        kx_free(static_cast<kx_context *>(memory->user), block);
    }
}

void *resize_block(FT_Memory memory, long old_size, long size, void *block)
{
    if (size <= 0) {
        free_block(memory, block);
        return nullptr;
    }
    if (!block)
        return allocate_block(memory, size);
    if (std::atomic<void *> *note = note_of(block)) {
        // The note is held meanwhile, so that it neither names a freed address nor is taken by another block.
        *note = &spare_block_count;
        void *moved = std::realloc(block, size);
        *note = moved ? moved : block;
        return moved;
    }
    auto *host = static_cast<kx_context *>(memory->user);
    void *moved =
        call_allocator(host, [&](const kx_alloc_context &alloc) { return alloc.realloc(alloc.user, block, size); });
    if (moved)
        return moved;
    if (glyph_loads == 0) {
        host_refused = true;
        return nullptr;
    }
    short_of_memory = true;
    moved = spare_block(std::malloc(size));
    if (moved) {
        std::memcpy(moved, block, std::min(old_size, size));
        kx_free(host, block);
    }
    return moved;
}

void check_version(kx_context *ctx, FT_Library library)
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    if (major == 2 && minor == 1 && patch < 7)
        kx_throw(ctx, KX_ERROR_GENERIC, "freetype version too old: %d.%d.%d", major, minor, patch);
}

} // namespace

const char *ft_error_string(int error)
{
    for (const auto &[code, text] : error_texts)
        if (code == error)
            return text;
    return "Unknown error";
}

namespace kx {

SpareMemory::SpareMemory()
{
    if (glyph_loads++ == 0)
        short_of_memory = false;
}

SpareMemory::~SpareMemory()
{
    --glyph_loads;
}

bool SpareMemory::ran_short() const
{
    return short_of_memory;
}

void SpareMemory::throw_if_short(kx_context *ctx, const char *what) const
{
    if (short_of_memory)
        kx_throw(ctx, KX_ERROR_MEMORY, "%s: out of memory", what);
}

bool took_refusal()
{
    return std::exchange(host_refused, false);
}

FreeType::FreeType(const kx_context &creator) : memory_{&host_, allocate_block, free_block, resize_block}
{
    host_.alloc = creator.alloc;
    host_.locks = creator.locks;
    host_.has_locks = creator.has_locks;
}

FT_Face FreeType::open_face(kx_context *ctx, Bytes file, int index)
{
    const Lock lock{ctx, KX_LOCK_LIBRARY};
    const Defer tidy{[&] { stop_if_unused(ctx); }};
    if (!library_)
        start(ctx);

    FT_Face face = nullptr;
    const SpareMemory spare;
    const FT_Error error = FT_New_Memory_Face(library_, file.data(), saturate<FT_Long>(file.size()), index, &face);
    if (spare.ran_short() && !error)
        FT_Done_Face(face);
    spare.throw_if_short(ctx, "freetype: cannot load font");
    if (error)
        kx_throw(ctx, KX_ERROR_GENERIC, "freetype: cannot load font: %s", ft_error_string(error));
    ++open_faces_;
    return face;
}

void FreeType::close_face(kx_context *ctx, FT_Face face)
{
    const Lock lock{ctx, KX_LOCK_LIBRARY};
    if (const FT_Error error = FT_Done_Face(face))
        kx_warn(ctx, "freetype finalizing face: %s", ft_error_string(error));
    --open_faces_;
    stop_if_unused(ctx);
}

void FreeType::start(kx_context *ctx)
{
    const SpareMemory spare; // A module that fails to load is left out without a word.
    if (const FT_Error error = FT_New_Library(&memory_, &library_)) {
        library_ = nullptr;
        spare.throw_if_short(ctx, "cannot init freetype");
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot init freetype: %s", ft_error_string(error));
    }
    FT_Add_Default_Modules(library_);
    if (spare.ran_short())
        FT_Done_Library(std::exchange(library_, nullptr));
    spare.throw_if_short(ctx, "cannot init freetype");
    check_version(ctx, library_);
}

void FreeType::stop_if_unused(kx_context *ctx)
{
    if (open_faces_ > 0 || !library_)
        return;
    if (const FT_Error error = FT_Done_Library(std::exchange(library_, nullptr)))
        kx_warn(ctx, "freetype finalizing: %s", ft_error_string(error));
}

} // namespace kx
