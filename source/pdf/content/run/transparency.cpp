#include "pdf/content/run/transparency.h"

#include "kelvo/pdf/xobject.h"

namespace pdf {

/// Outside its group an alpha mask is clear, but a luminosity mask has the value of its backdrop.
kx_rect SoftMask::area() const
{
    const pdf_gstate &state = proc_.top();
    if (state.luminosity)
        return kx_infinite_rect;
    const kx_rect box = kx_transform_rect(pdf_xobject_bbox(ctx_, group_), pdf_xobject_matrix(ctx_, group_));
    return kx_transform_rect(box, state.softmask_ctm);
}

void SoftMask::run_group()
{
    const SavedState saved{ctx_, proc_};
    pdf_gstate &state = proc_.top();
    state.ctm = state.softmask_ctm;
    state.make_opaque();
    pdf_run_xobject(ctx_, proc_, group_, resources_, true);
}

void SoftMask::take_and_render()
{
    pdf_gstate &state = proc_.top();
    owner_ = proc_.gtop();
    group_ = std::exchange(state.softmask, nullptr);
    resources_ = std::exchange(state.softmask_resources, nullptr);

    const kx::Ref own_space{ctx_, pdf_xobject_colorspace(ctx_, group_)};
    kx_colorspace *colorspace = !own_space && state.luminosity ? kx_device_gray(ctx_) : own_space.get();
    kx_begin_mask(ctx_, proc_.dev, area(), state.luminosity, colorspace, state.softmask_bc, &state.fill.color_params);
    scope_.opened(kx_pop_clip);

    // A mask that fails keeps what has been drawn.
    kx::contain_damage(ctx_, [&] {
        const kx::Defer end_mask{[&] { kx::attempt_cleanup(ctx_, [&] { kx_end_mask(ctx_, proc_.dev); }); }};
        run_group();
    });
}

} // namespace pdf
