// Running form XObjects and transparency groups (ISO 32000-1, 8.10 and 11.6.6).
#include "kelvo/pdf/page.h"
#include "kelvo/pdf/xobject.h"
#include "kelvo/strings.h"
#include "pdf/content/run/transparency.h"

namespace {

/// The default colour spaces of a form's resources, in force from enter to leave.
class FormDefaults : kx::Pinned {
public:
    FormDefaults(kx_context *ctx, pdf_run_processor &proc) : ctx_{ctx}, proc_{proc} {}
    ~FormDefaults()
    {
        // Still set only if the content failed before leave() was reached. The clean-up then runs
        // during unwinding, where another exception must not escape.
        if (outer_)
            kx::attempt_cleanup(ctx_, [&] { leave(); });
    }

    void enter(pdf_obj *resources)
    {
        if (!proc_.default_cs)
            return;
        kx_default_colorspaces *inner = pdf_update_default_colorspaces(ctx_, proc_.default_cs, resources);
        // The processor now owns the inner set and this object the outer one. The device is told
        // only if the two differ.
        outer_ = std::exchange(proc_.default_cs, inner);
        if (inner != outer_)
            kx_set_default_colorspaces(ctx_, proc_.dev, inner);
    }

    void leave()
    {
        if (!outer_)
            return;
        // Hands the outer reference back and empties `outer_` before the device is called, so that
        // the destructor does not repeat the step if that call fails.
        kx::replace_ref(ctx_, proc_.default_cs, std::exchange(outer_, nullptr));
        kx_set_default_colorspaces(ctx_, proc_.dev, proc_.default_cs);
    }

private:
    kx_context *ctx_;
    pdf_run_processor &proc_;
    kx_default_colorspaces *outer_ = nullptr;
};

void begin_form_group(kx_context *ctx, pdf_run_processor &proc, pdf_obj *form, bool is_smask, pdf::DeviceScope &group)
{
    const bool isolated = pdf_xobject_isolated(ctx, form);
    // Only a form that is itself isolated supplies a colour space; a soft mask's group is isolated
    // in any case, but may have none.
    const kx::Ref colorspace{ctx, isolated ? pdf_xobject_colorspace(ctx, form) : nullptr};
    pdf_gstate &state = proc.top();
    group.begin_group(kx_transform_rect(pdf_xobject_bbox(ctx, form), state.ctm), colorspace.get(), isolated || is_smask,
                      pdf_xobject_knockout(ctx, form), state.blendmode, state.fill.alpha);
    // The group has already taken the blend mode and opacity. With an opacity of 0.5, objects that
    // kept it would be faded to 0.25.
    state.make_opaque();
}

void run_clipped_content(kx_context *ctx, pdf_run_processor &proc, pdf_obj *form, pdf_obj *page_resources,
                         kx::HeldFailure &closing)
{
    // This scope ends before run_xobject closes the group, so the clip to the form's box is nested
    // inside the group.
    const pdf::SavedState saved{ctx, proc};
    pdf::clip_to_rect(ctx, proc, pdf_xobject_bbox(ctx, form));

    pdf_obj *own_resources = pdf_xobject_resources(ctx, form);
    pdf_obj *resources = own_resources ? own_resources : page_resources;
    FormDefaults defaults{ctx, proc};
    defaults.enter(resources);
    pdf::run_nested_stream(ctx, proc, pdf_get_bound_document(ctx, form), resources, form);
    // A failure here is held back so that the caller can still close the group and the mask.
    kx::hold_failure_of(ctx, closing, [&] { defaults.leave(); });
}

void run_xobject(kx_context *ctx, pdf_run_processor &proc, pdf_obj *form, pdf_obj *page_resources, bool is_smask)
{
    const pdf::Mark mark{ctx, form};
    if (!form)
        return;
    // If form A paints B and B paints A, the second A is skipped and the rest of B still runs.
    if (mark.is_cycle()) {
        if (!std::exchange(proc.warned_of_self_painting, true))
            kx_warn(ctx, "form paints itself; the inner copy is left out");
        return;
    }

    const pdf::SavedState saved{ctx, proc};
    proc.top().ctm = kx_concat(pdf_xobject_matrix(ctx, form), proc.top().ctm);
    // Built after the form's matrix has entered the ctm, since patterns chosen inside the form are
    // placed in the form's space.
    const pdf::PatternSpace space{proc, proc.top().ctm};

    // The mask is declared and begun before the group, so the group lies within it. Unwinding
    // destroys them in reverse, the same order as the closing steps below.
    pdf::SoftMask mask{ctx, proc};
    pdf::DeviceScope group{ctx, proc.dev};
    if (pdf_xobject_transparency(ctx, form)) {
        mask.begin();
        begin_form_group(ctx, proc, form, is_smask, group);
    }

    // Every closing step runs, although each may fail.
    kx::HeldFailure closing{};
    run_clipped_content(ctx, proc, form, page_resources, closing);
    kx::hold_failure_of(ctx, closing, [&] { group.close(); });
    kx::hold_failure_of(ctx, closing, [&] { mask.end(); });
    kx::throw_if_held(ctx, closing);
}

} // namespace

void pdf_run_xobject(kx_context *ctx, pdf_run_processor &proc, pdf_obj *form, pdf_obj *page_resources, bool is_smask)
{
    run_xobject(ctx, proc, form, page_resources, is_smask);
    // A failure that the processor has kept is thrown only now, when the scopes of run_xobject
    // have ended.
    kx::throw_if_held(ctx, proc.held);
}
