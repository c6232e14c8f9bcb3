// Assembles a context from the sub-contexts of every layer, and takes it apart again.

#include "runtime/context.h"

#include "document/handlers.h"
#include "graphics/color/icc/engine.h"
#include "graphics/font/font_context.h"
#include "kelvo/random.h"
#include "render/anti_aliasing.h"
#include "render/glyph/cache.h"
#include "runtime/error.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

/// The generator of POSIX drand48: state 0, multiplier 0x5DEECE66D, addend 11.
constexpr uint16_t default_random_words[7] = {0, 0, 0, 0xE66D, 0xDEEC, 0x0005, 0x000B};

// Standard error is written directly because the context's own outputs may not exist yet.
kx_context *give_up(kx_context *ctx, int phase)
{
    std::fprintf(stderr, "cannot create context (phase %d)\n", phase);
    // The context may be only partly built at this point, so the drop functions have to cope with
    // parts that were never made.
    kx_drop_context(ctx);
    return nullptr;
}

/// The record and what it takes to throw and catch.
kx_context *kx_new_context_base(const kx_alloc_context &alloc, const kx_locks_context &locks)
{
    void *block = alloc.malloc(alloc.user, sizeof(kx_context));
    if (!block)
        return nullptr;
    auto *ctx = new (block) kx_context{};
    // The allocator is kept by address and must outlive the context, whereas the locks are copied
    // by value.
    ctx->alloc = &alloc;
    ctx->locks = locks;
    // Replacing either function counts as having locks. `kx_clone_context` refuses to work without
    // them.
    ctx->has_locks = locks.lock != kx_locks_default.lock || locks.unlock != kx_locks_default.unlock;

    // The order matters: making the anti-aliasing context can throw, and catching that needs the
    // error context. `attempt` answers true when its function threw.
    if (!kx_new_error_context(ctx) || !kx_new_warn_context(ctx) || kx::attempt(ctx, [&] { kx_new_aa_context(ctx); }))
        return give_up(ctx, 1);
    return ctx;
}

// Any of these calls may throw, so the caller runs them inside `attempt` and drops the context on
// failure.
void make_shared_parts(kx_context *ctx, size_t max_store)
{
    kx_new_output_context(ctx);
    kx_new_store_context(ctx, max_store);
    kx_new_glyph_cache_context(ctx);
    kx_new_colorspace_context(ctx);
    kx_new_font_context(ctx);

    kx_new_document_handler_context(ctx);
    kx_new_style_context(ctx);
    kx_new_tuning_context(ctx);
    kx_lcong48(ctx, default_random_words);
    // Seeding follows the set-up of the generator, since it replaces the starting state. The time
    // has a resolution of one second, so contexts made within the same second start alike.
    kx_srand48(ctx, static_cast<int32_t>(std::time(nullptr)));
}

// Most parts are shared by taking another reference. The anti-aliasing settings are copied and the
// engine instance is new, so those belong to the clone alone.
void share_parts(kx_context *clone, kx_context *ctx)
{
    kx_copy_aa_context(clone, ctx);
    clone->user = ctx->user;
    clone->output = kx_keep_output_context(ctx);
    clone->glyph_cache = kx_keep_glyph_cache_context(ctx);
    clone->colorspace = kx_keep_colorspace_context(ctx);
    kx_new_cmm_instance(clone);
    // Only now may an allocation evict from the store: a colour link needs an engine instance to release it.
    clone->store = kx_keep_store_context(ctx);
    clone->font = kx_keep_font_context(ctx);

    clone->handler = kx_keep_document_handler_context(ctx);
    clone->style = kx_keep_style_context(ctx);
    clone->tuning = kx_keep_tuning_context(ctx);
    // The clone continues from the same random state, so both contexts draw the same numbers from
    // here on until one is reseeded.
    std::ranges::copy(ctx->seed48, clone->seed48);
}

} // namespace

kx_context *kx_new_context_imp(const kx_alloc_context *alloc, const kx_locks_context *locks, size_t max_store,
                               const char *version)
{
    // The caller passes the version it was compiled with, and it must match exactly. This comes
    // before any allocation, so there is nothing to release.
    if (!version || std::strcmp(version, KX_VERSION) != 0) {
        std::fprintf(stderr, "cannot create context: incompatible header (%s) and library (%s) versions\n",
                     version ? version : "none", KX_VERSION);
        return nullptr;
    }
    kx_context *ctx = kx_new_context_base(alloc ? *alloc : kx_alloc_default, locks ? *locks : kx_locks_default);
    if (ctx && kx::attempt(ctx, [&] { make_shared_parts(ctx, max_store); }))
        return give_up(ctx, 2);
    return ctx;
}

kx_context *kx_clone_context(kx_context *ctx)
{
    // Clones share parts with the original and may run in other threads, so real lock functions
    // are required.
    if (!ctx || !ctx->has_locks)
        return nullptr;
    kx_context *clone = kx_new_context_base(*ctx->alloc, ctx->locks);
    // The functions run under the clone's own error context, so a failure is caught there and the
    // original keeps its parts.
    if (clone && kx::attempt(clone, [&] { share_parts(clone, ctx); }))
        return give_up(clone, 2);
    return clone;
}

void kx_drop_context(kx_context *ctx)
{
    if (!ctx)
        return;
    // The caches and the store go before the colour and font contexts, because releasing what they
    // hold can still need those, as a stored colour link needs its engine instance.
    kx_drop_document_handler_context(ctx);
    kx_drop_glyph_cache_context(ctx);
    kx_drop_store_context(ctx);
    kx_drop_aa_context(ctx);

    kx_drop_style_context(ctx);
    kx_drop_tuning_context(ctx);
    kx_drop_colorspace_context(ctx);
    kx_drop_font_context(ctx);
    kx_drop_output_context(ctx);
    kx::free_spare_blocks(ctx);
    // The warning and error contexts outlast the other parts, so that those can still report while
    // being dropped. The record goes last, as it holds the allocator used to free it.
    kx_drop_warn_context(ctx);
    kx_drop_error_context(ctx);
    ctx->alloc->free(ctx->alloc->user, ctx);
}
