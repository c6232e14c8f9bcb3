/*
 * Manages the references behind the plain pointers in a graphics state. Assigning a state copies
 * pointers only, so pdf_keep_gstate has to follow before the copy counts as an owner, and
 * pdf_drop_gstate has to come before an owned state is overwritten or abandoned. Both visit the
 * same pointers; a new counted field must be added to both.
 */
#include "pdf/content/run/gstate.h"

#include "graphics/refs.h"
#include "pdf/refs.h"

namespace {

// Most of the references of a state are null, and every q and Q visits all of them.
void keep_each(kx_context *ctx, auto *...objects)
{
    ((objects ? void(kx_keep_ref(ctx, objects)) : void()), ...);
}

void drop_each(kx_context *ctx, auto *...objects)
{
    ((objects ? kx_drop_ref(ctx, objects) : void()), ...);
}

void keep_material(kx_context *ctx, const pdf_material &material)
{
    keep_each(ctx, material.colorspace, material.pattern, material.shade);
}

void drop_material(kx_context *ctx, const pdf_material &material)
{
    drop_each(ctx, material.colorspace, material.pattern, material.shade);
}

} // namespace

pdf_gstate pdf_init_gstate(kx_context *ctx)
{
    pdf_gstate state;
    state.stroke_state = kx_new_stroke_state(ctx);
    for (pdf_material *material : {&state.stroke, &state.fill}) {
        material->colorspace = kx_keep_colorspace(ctx, kx_device_gray(ctx));
        material->color_params = *kx_default_color_params(ctx);
    }
    return state;
}

void pdf_keep_gstate(kx_context *ctx, pdf_gstate &state)
{
    keep_material(ctx, state.stroke);
    keep_material(ctx, state.fill);
    keep_each(ctx, state.stroke_state, state.text.font, state.softmask, state.softmask_resources);
}

void pdf_drop_gstate(kx_context *ctx, pdf_gstate &state)
{
    drop_material(ctx, state.stroke);
    drop_material(ctx, state.fill);
    drop_each(ctx, state.stroke_state, state.text.font, state.softmask, state.softmask_resources);
}

void pdf::assign_material(kx_context *ctx, pdf_material &target, const pdf_material &source)
{
    // Kept before the target is dropped, because both may refer to the same object and the
    // target's reference could be the last.
    keep_material(ctx, source);
    drop_material(ctx, target);
    target = source;
}

void pdf::clear_softmask(kx_context *ctx, pdf_gstate &state)
{
    // Both pointers are nulled as they are dropped, so a later pdf_drop_gstate skips them.
    drop_each(ctx, std::exchange(state.softmask, nullptr), std::exchange(state.softmask_resources, nullptr));
}
