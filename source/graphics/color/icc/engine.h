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

/// Converts `count` colours of 16-bit samples, `src_n` and `dst_n` to a colour, through a link of the built-in engine
/// in one pass, each with the result that a call of transform_color would give it. Does nothing and answers false when
/// another engine is installed or the link's pixels are laid out otherwise.
bool transform_colors_with_builtin_engine(kx_context *ctx, kx_icc_link *link, unsigned short *dst,
                                          const unsigned short *src, size_t count, int src_n, int dst_n);

/// Calls a slot of the installed engine on the context's instance; does nothing when either is missing. The engine may
/// take locks of its own, so none of the library's may be held (include/kelvo/color_engine.h).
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
    holding_no_lock();
    if (engine && ctx->cmm_instance)
        (engine->*slot)(ctx->cmm_instance, resource);
}

} // namespace kx
