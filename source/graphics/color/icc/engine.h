// The context's colour slot, and the calls into the engine that is installed there.
#pragma once

#include "kelvo/color_engine.h"
#include "runtime/error.h"

/// Makes the colour slot and installs the built-in engine.
void kx_new_colorspace_context(kx_context *ctx);
kx_colorspace_context *kx_keep_colorspace_context(kx_context *ctx);

/// Also gives the context's engine instance back, which releasing the last device spaces still needs.
void kx_drop_colorspace_context(kx_context *ctx);

/// Gives the context an instance of the installed engine, if there is one.
void kx_new_cmm_instance(kx_context *ctx);

namespace kx {

/// The binding to the engine in source/cms.
extern const kx_cmm_engine builtin_color_engine;

/// Calls a slot of the installed engine on the context's instance; does nothing when either is missing.
template <class... Parameters>
void call_color_engine(kx_context *ctx, void (*kx_cmm_engine::*slot)(kx_cmm_instance *, Parameters...),
                       std::type_identity_t<Parameters>... arguments)
{
    const kx_cmm_engine *engine = kx_get_cmm_engine(ctx);
    if (engine && ctx->cmm_instance)
        call_slot(ctx, engine->*slot, ctx->cmm_instance, arguments...);
}

/// The same for a slot that releases something, and so does not throw.
template <class Resource>
void release_to_color_engine(kx_context *ctx, void (*kx_cmm_engine::*slot)(kx_cmm_instance *, Resource *),
                             Resource *resource)
{
    const kx_cmm_engine *engine = kx_get_cmm_engine(ctx);
    if (engine && ctx->cmm_instance)
        (engine->*slot)(ctx->cmm_instance, resource);
}

} // namespace kx
