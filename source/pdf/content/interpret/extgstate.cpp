// The gs operator: passes on the entries of a graphics state parameter dictionary (ISO 32000-1, 8.4.5).
#include "graphics/refs.h"
#include "kelvo/pdf/xobject.h"
#include "pdf/content/interpret/interp_state.h"

namespace {

/// An entry goes to its slot only if it has the right type.
class ExtGState {
public:
    // The object borrows everything it holds, the dictionary included, and lives only for the one
    // call in pdf_process_gs.
    ExtGState(const pdf_interp_state &interp, pdf_obj *dict)
        : ctx_{interp.ctx}, interp_{interp}, proc_{*interp.proc}, dict_{dict}
    {
    }

    void pdf_process_extgstate() const
    {
        pass_number(PDF_NAME(LW), proc_.op_w);
        pass_line_style(PDF_NAME(LC), proc_.op_J);
        pass_line_style(PDF_NAME(LJ), proc_.op_j);
        pass_number(PDF_NAME(ML), proc_.op_M);
        pass_dashes();
        pass_name(entry(PDF_NAME(RI)), proc_.op_ri);
        pass_number(PDF_NAME(FL), proc_.op_i);
        pass_font();

        pass_boolean(PDF_NAME(OP), proc_.op_gs_OP);
        pass_boolean(PDF_NAME(op), proc_.op_gs_op);
        // The test in the condition also covers a missing entry, which comes back as null and
        // leaves the slot uncalled.
        if (pdf_obj *mode = entry(PDF_NAME(OPM)); pdf_is_int(ctx_, mode))
            interp_.call(proc_.op_gs_OPM, pdf_to_int(ctx_, mode));
        if (pdf_obj *name = entry(PDF_NAME(UseBlackPtComp)); pdf_is_name(ctx_, name))
            interp_.call(proc_.op_gs_UseBlackPtComp, name);
        if (names_transfer_function())
            warn_of_transfer_function();

        pass_number(PDF_NAME(CA), proc_.op_gs_CA);
        pass_number(PDF_NAME(ca), proc_.op_gs_ca);
        pdf_obj *modes = entry(PDF_NAME(BM));
        // BM may list several blend modes; just the first element is considered, and if that is
        // not a name nothing is passed.
        pass_name(pdf_is_array(ctx_, modes) ? pdf_array_get(ctx_, modes, 0) : modes, proc_.op_gs_BM);
        // The slot is tested here because preparing a mask loads the group's colour space, which
        // is wasted work if nobody receives it.
        if (proc_.op_gs_SMask)
            pass_soft_mask(entry(PDF_NAME(SMask)));
    }

private:
    pdf_obj *entry(pdf_obj *key) const { return pdf_dict_get(ctx_, dict_, key); }

    void pass_number(pdf_obj *key, auto slot) const
    {
        if (pdf_obj *value = entry(key); pdf_is_number(ctx_, value))
            interp_.call(slot, pdf_to_real(ctx_, value));
    }

    void pass_line_style(pdf_obj *key, auto slot) const
    {
        // The number is clamped to 0 to 2 on the way, so an LC of 7 reaches op_J as 2 and one of
        // -1 as 0.
        if (pdf_obj *value = entry(key); pdf_is_int(ctx_, value))
            interp_.call(slot, pdf::line_style(pdf_to_int(ctx_, value)));
    }

    void pass_boolean(pdf_obj *key, auto slot) const
    {
        if (pdf_obj *value = entry(key); pdf_is_bool(ctx_, value))
            interp_.call(slot, pdf_to_bool(ctx_, value));
    }

    void pass_name(pdf_obj *value, auto slot) const
    {
        if (pdf_is_name(ctx_, value))
            interp_.call(slot, pdf_to_name(ctx_, value));
    }

    void pass_dashes() const
    {
        // The entry pairs the dash array with its phase: [[3 2] 1] passes the inner array [3 2]
        // and the number 1.
        if (pdf_obj *pair = entry(PDF_NAME(D)); pdf_is_array(ctx_, pair))
            interp_.call(proc_.op_d, pdf_array_get(ctx_, pair, 0), pdf_array_get_real(ctx_, pair, 1));
    }

    void pass_font() const
    {
        // select_font calls op_Tf and requires it to be set, so the slot is tested before a font
        // is loaded.
        if (pdf_obj *pair = entry(PDF_NAME(Font)); proc_.op_Tf && pdf_is_array(ctx_, pair))
            pdf::select_font(interp_, "ExtGState", pdf_array_get(ctx_, pair, 0), pdf_array_get_real(ctx_, pair, 1));
    }

    bool names_transfer_function() const
    {
        // TR2 takes precedence, and TR is looked up only when TR2 is absent. The name Default is
        // excused only in TR2, because the last comparison looks at that entry and not at the one
        // chosen.
        pdf_obj *newer = entry(PDF_NAME(TR2));
        pdf_obj *function = newer ? newer : entry(PDF_NAME(TR));
        return pdf_is_name(ctx_, function) && !pdf_name_eq(ctx_, function, PDF_NAME(Identity)) &&
               !pdf_name_eq(ctx_, newer, PDF_NAME(Default));
    }

    void warn_of_transfer_function() const { kx_warn(ctx_, "ignoring transfer function"); }

    /// Black unless the mask says otherwise.
    std::array<float, KX_MAX_COLORS> backdrop_of(pdf_obj *mask, pdf_obj *group) const
    {
        // All zeros is black in gray and RGB, but in CMYK it is no ink at all, which is why the
        // branch for CMYK below sets the fourth component, black ink, to 1.
        std::array<float, KX_MAX_COLORS> backdrop{};
        const kx::Ref colorspace{ctx_, pdf_xobject_colorspace(ctx_, group)};
        if (pdf_obj *given = pdf_dict_get(ctx_, mask, PDF_NAME(BC)); pdf_is_array(ctx_, given)) {
            // Without a colour space, BC is read as a single component. The array has
            // KX_MAX_COLORS places, and the loop relies on the colour space having no more
            // components than that.
            const int n = colorspace ? kx_colorspace_n(ctx_, colorspace.get()) : 1;
            for (int i = 0; i < n; ++i)
                backdrop[i] = pdf_array_get_real(ctx_, given, i);
        } else if (colorspace && kx_colorspace_is_cmyk(ctx_, colorspace.get())) {
            backdrop[3] = 1;
        }
        return backdrop;
    }

    void pass_soft_mask(pdf_obj *mask) const
    {
        // None takes away the current mask, which the slot learns from a null group. A name is not
        // a dictionary, so the next test then returns.
        if (pdf_name_eq(ctx_, mask, PDF_NAME(None)))
            interp_.call(proc_.op_gs_SMask, nullptr, nullptr, nullptr, false);
        if (!pdf_is_dict(ctx_, mask))
            return;

        pdf_obj *group = pdf_dict_get(ctx_, mask, PDF_NAME(G));
        const auto backdrop = backdrop_of(mask, group);
        const bool luminosity = pdf::has_name(ctx_, mask, PDF_NAME(S), PDF_NAME(Luminosity));
        pdf_obj *transfer = pdf_dict_get(ctx_, mask, PDF_NAME(TR));
        // A transfer function costs no more than a warning; the mask itself is still passed on
        // below.
        if (transfer && !pdf_name_eq(ctx_, transfer, PDF_NAME(Identity)))
            warn_of_transfer_function();
        interp_.call(proc_.op_gs_SMask, group, interp_.rdb, backdrop.data(), luminosity);
    }

    kx_context *ctx_;
    const pdf_interp_state &interp_;
    const pdf_processor &proc_;
    pdf_obj *dict_;
};

} // namespace

void pdf_process_gs(pdf_interp_state &interp)
{
    // This throws if the resource is missing, before op_gs_begin is called, so a failed lookup
    // leaves no group of calls open.
    pdf_obj *dict = pdf::named_resource(interp, PDF_NAME(ExtGState));
    interp.call(interp.proc->op_gs_begin, interp.name, dict);

    const auto end = [&] { interp.call(interp.proc->op_gs_end); };
    // If an entry throws, for instance because a font has not arrived, the processor still gets
    // op_gs_end for its op_gs_begin. On the normal path the guard is dismissed first, so that
    // op_gs_end is called once, and an error that it raises itself reaches the caller instead of
    // being met during cleanup.
    kx::Defer end_after_error{[&] { kx::attempt_cleanup(interp.ctx, end); }};
    ExtGState{interp, dict}.pdf_process_extgstate();
    end_after_error.dismiss();
    end();
}
