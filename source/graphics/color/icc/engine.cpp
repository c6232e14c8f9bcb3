/*
 * Keeps the installed colour engine and the device spaces in a reference-counted slot, while the
 * engine's instance hangs on the context itself. Installing an engine replaces the static device
 * spaces by ICC-backed ones that are opened through it, and removing it puts the static ones back.
 * Code that asks for a device space reads the slot, and so gets whichever set is current.
 */
#include "graphics/color/icc/engine.h"

#include "graphics/color/device_spaces.h"
#include "graphics/refs.h"
#include "runtime/memory.h"

#include <array>

namespace {

// These index both static_spaces and the slot's `spaces`, so the order here and in static_spaces
// must agree.
enum DeviceSpace { gray, rgb, bgr, cmyk, lab };

constexpr std::array static_spaces{&kx::static_gray, &kx::static_rgb, &kx::static_bgr, &kx::static_cmyk,
                                   &kx::static_lab};

} // namespace

struct kx_colorspace_context {
    int refs = 1;
    const kx_cmm_engine *engine = nullptr;
    std::array<kx_colorspace *, static_spaces.size()> spaces = static_spaces;
};

namespace {

// Takes the engine as an argument because the context may have let go of its slot by now. Clearing
// the instance makes a second call harmless.
void kx_drop_cmm_instance(kx_context *ctx, const kx_cmm_engine *engine)
{
    if (engine && ctx->cmm_instance)
        engine->drop_instance(ctx->cmm_instance);
    ctx->cmm_instance = nullptr;
}

void remove_engine(kx_context *ctx)
{
    kx_colorspace_context &slot = *ctx->colorspace;
    // Must come before the instance is dropped: releasing an ICC-backed space closes its profile
    // through the engine and instance that are still in place.
    for (size_t i = 0; i < static_spaces.size(); ++i)
        kx::replace_ref(ctx, slot.spaces[i], static_spaces[i]);
    kx_drop_cmm_instance(ctx, slot.engine);
    slot.engine = nullptr;
}

void install_engine(kx_context *ctx, const kx_cmm_engine *engine)
{
    // A throw halfway, say at the third space, puts all spaces back to the static ones and leaves
    // the slot without an engine.
    kx::Defer remove_on_error{[&] { remove_engine(ctx); }};
    // Set first, because both kx_new_cmm_instance and kx_new_icc_colorspace look the engine up in
    // the slot.
    ctx->colorspace->engine = engine;
    kx_new_cmm_instance(ctx);
    for (kx_colorspace *&space : ctx->colorspace->spaces) {
        // With no buffer given, the name of the static space selects the built-in profile.
        kx_colorspace *profiled = kx_new_icc_colorspace(ctx, space->name, space->n, nullptr);
        if (!profiled)
            kx_throw(ctx, KX_ERROR_GENERIC, "cannot create colorspace %s", space->name);
        space = profiled;
    }
    remove_on_error.dismiss();
}

} // namespace

void kx_new_colorspace_context(kx_context *ctx)
{
    ctx->colorspace = kx::make<kx_colorspace_context>(ctx);
    install_engine(ctx, &kx::builtin_color_engine);
}

kx_colorspace_context *kx_keep_colorspace_context(kx_context *ctx)
{
    return kx::keep_counted(ctx, ctx->colorspace);
}

void kx_drop_colorspace_context(kx_context *ctx)
{
    // Once the reference is given up, another thread may free the slot.
    const kx_cmm_engine *engine = kx_get_cmm_engine(ctx);
    if (kx::drop_counted(ctx, ctx->colorspace)) {
        remove_engine(ctx);
        kx::destroy(ctx, ctx->colorspace);
    }
    ctx->colorspace = nullptr;
    // Matters when other holders keep the slot: this context's instance must still go. After
    // remove_engine it is already null, and nothing happens.
    kx_drop_cmm_instance(ctx, engine);
}

void kx_new_cmm_instance(kx_context *ctx)
{
    const kx_cmm_engine *engine = kx_get_cmm_engine(ctx);
    ctx->cmm_instance = engine ? kx::call_slot(ctx, engine->new_instance, ctx) : nullptr;
}

const kx_cmm_engine *kx_get_cmm_engine(kx_context *ctx)
{
    return ctx && ctx->colorspace ? ctx->colorspace->engine : nullptr;
}

void kx_set_cmm_engine(kx_context *ctx, const kx_cmm_engine *engine)
{
    if (!ctx || !ctx->colorspace || engine == ctx->colorspace->engine)
        return;
    // Stored links and spaces hold handles that only the old engine understands.
    kx_empty_store(ctx);
    // The old engine goes completely before the new one comes in. With a null `engine` the context
    // is left on the static spaces.
    remove_engine(ctx);
    if (engine)
        install_engine(ctx, engine);
}

kx_colorspace *kx_device_gray(kx_context *ctx)
{
    return ctx->colorspace->spaces[gray];
}

kx_colorspace *kx_device_rgb(kx_context *ctx)
{
    return ctx->colorspace->spaces[rgb];
}

kx_colorspace *kx_device_bgr(kx_context *ctx)
{
    return ctx->colorspace->spaces[bgr];
}

kx_colorspace *kx_device_cmyk(kx_context *ctx)
{
    return ctx->colorspace->spaces[cmyk];
}

kx_colorspace *kx_device_lab(kx_context *ctx)
{
    return ctx->colorspace->spaces[lab];
}
