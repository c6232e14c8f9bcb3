/*
 * Supplies default locks that do nothing, keeps a context's user pointer, and brackets text
 * shaping with kx_hb_lock and kx_hb_unlock, which take the library lock before the faces lock and
 * release them in reverse.
 */
#include "runtime/context.h"

namespace {

kx_context *kx_shaper_context; // Whose lock the text shaper holds; guarded by KX_LOCK_LIBRARY.

void do_not_lock(void *, int) {}

} // namespace

const kx_locks_context kx_locks_default{nullptr, do_not_lock, do_not_lock};

void kx_var_imp(void *) {}

void kx_set_user_context(kx_context *ctx, void *user)
{
    if (ctx)
        ctx->user = user;
}

void *kx_user_context(kx_context *ctx)
{
    return ctx ? ctx->user : nullptr;
}

constinit kx::RwLock kx::faces_in_use;

void kx_hb_lock(kx_context *ctx)
{
    kx_lock(ctx, KX_LOCK_LIBRARY);
    kx::taking_lock(kx::LockLevel::faces_in_use);
    kx::faces_in_use.lock();
    kx_shaper_context = ctx;
}

void kx_hb_unlock(kx_context *ctx)
{
    // Cleared while the library lock is still held, since that lock guards it.
    kx_shaper_context = nullptr;
    kx::faces_in_use.unlock();
    kx::letting_go_of_lock(kx::LockLevel::faces_in_use);
    kx_unlock(ctx, KX_LOCK_LIBRARY);
}
