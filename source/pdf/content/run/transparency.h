// Soft masks and blend modes, which are applied around each painted object (ISO 32000-1, 11.6).
#pragma once

#include "pdf/content/run/scopes.h"

namespace pdf {

/// The soft mask of the current state, from begin to end. Meanwhile the state has none, so that neither the mask's own
/// content nor the content of a masked group is masked again.
class SoftMask : kx::Pinned {
public:
    SoftMask(kx_context *ctx, pdf_run_processor &proc) : ctx_{ctx}, proc_{proc}, scope_{ctx, proc.dev} {}
    ~SoftMask() { give_back(); }

    void begin()
    {
        if (proc_.top().softmask)
            take_and_render();
    }

    void end()
    {
        give_back();
        scope_.close();
    }

private:
    void take_and_render();
    kx_rect area() const;
    void run_group();

    void give_back()
    {
        if (!group_)
            return;
        proc_.gstate[owner_].softmask = std::exchange(group_, nullptr);
        proc_.gstate[owner_].softmask_resources = resources_;
    }

    kx_context *ctx_;
    pdf_run_processor &proc_;
    DeviceScope scope_;
    int owner_ = 0;
    pdf_obj *group_ = nullptr;
    pdf_obj *resources_ = nullptr;
};

/// Calls `paint` inside a group that has the current blend mode, if that needs one. Only then is `bounds` called.
void with_blend_mode(kx_context *ctx, pdf_run_processor &proc, auto bounds, auto paint)
{
    DeviceScope group{ctx, proc.dev};
    if (const int blendmode = proc.top().blendmode; blendmode != KX_BLEND_NORMAL)
        group.begin_group(bounds(), nullptr, false, false, blendmode, 1);
    paint();
    group.close();
}

/// The same inside the current soft mask.
void with_transparency(kx_context *ctx, pdf_run_processor &proc, auto bounds, auto paint)
{
    SoftMask mask{ctx, proc};
    mask.begin();
    with_blend_mode(ctx, proc, bounds, paint);
    mask.end();
}

} // namespace pdf
