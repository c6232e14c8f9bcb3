// The operators that change the graphics state, apart from its colours and its text parameters.
#include "graphics/font/type3.h"
#include "kelvo/pdf/xobject.h"
#include "pdf/content/run/run_processor.h"

using pdf::Side;
using pdf::state_to_change;

namespace {

/// Until the state changes, a q only counts: the state it saves is the current one.
void save_state(kx_context *, pdf_run_processor &proc)
{
    ++proc.shared_saves.back();
}

// Undoes the latest q. While the count is above zero the saved state and the current one are the
// same, so lowering the count is enough; at zero a state of its own has to be popped. With counts
// ending in 0, "q q cm" makes them 2 and then, as cm takes a copy, 1 and 0. The first Q pops the
// copy, the second lowers the 1 to 0.
void restore_state(kx_context *ctx, pdf_run_processor &proc)
{
    // Comes before the pop, since the text must be painted with the state that it was shown in.
    pdf_flush_text(ctx, proc);
    if (proc.shared_saves.back() > 0)
        --proc.shared_saves.back();
    else
        pdf_grestore(ctx, proc);
}

void concat_matrix(kx_context *ctx, pdf_run_processor &proc, float a, float b, float c, float d, float e, float f)
{
    pdf_gstate &state = state_to_change(ctx, proc);
    // The operand stands on the left, so it applies to points before the old matrix does. Under a
    // scale by 2, "1 0 0 1 10 0 cm" moves what follows by 20 device units.
    state.ctm = kx_concat({a, b, c, d, e, f}, state.ctm);
}

/// `flags` are those that tell a Type 3 glyph's recorder that the parameter has not been set.
kx_stroke_state &pen_to_change(kx_context *ctx, pdf_run_processor &proc, int flags)
{
    pdf_gstate &state = state_to_change(ctx, proc);
    // Cleared only after state_to_change, whose flush may still paint earlier text that was shown
    // before the parameter was set.
    proc.dev->flags &= ~flags;
    // Saved states are copies that may hold the same stroke state, so writing to it directly would
    // change what a later Q brings back. The result is stored again because it can be another
    // object.
    state.stroke_state = kx_unshare_stroke_state(ctx, state.stroke_state);
    return *state.stroke_state;
}

void set_line_width(kx_context *ctx, pdf_run_processor &proc, float width)
{
    pen_to_change(ctx, proc, KX_DEVFLAG_LINEWIDTH_UNSET).line_width = width;
}

void set_line_join(kx_context *ctx, pdf_run_processor &proc, int join)
{
    pen_to_change(ctx, proc, KX_DEVFLAG_LINEJOIN_UNSET).line_join = static_cast<kx_linejoin>(join);
}

void set_line_cap(kx_context *ctx, pdf_run_processor &proc, int cap)
{
    kx_stroke_state &pen = pen_to_change(ctx, proc, kx::cap_unset_flags);
    // PDF has one cap style for line ends and dashes alike, so the three fields move together.
    pen.start_cap = pen.dash_cap = pen.end_cap = static_cast<kx_linecap>(cap);
}

void set_miter_limit(kx_context *ctx, pdf_run_processor &proc, float limit)
{
    pen_to_change(ctx, proc, KX_DEVFLAG_MITERLIMIT_UNSET).miter_limit = limit;
}

void set_dashes(kx_context *ctx, pdf_run_processor &proc, pdf_obj *dashes, float phase)
{
    // A reference to the pointer in the state, so that the pen which replaces the old one below
    // lands there.
    kx_stroke_state *&pen = state_to_change(ctx, proc).stroke_state;
    const int count = pdf_array_len(ctx, dashes);
    pen = kx_unshare_stroke_state_with_dash_len(ctx, pen, count);
    // Fetched only now, since the call above may have put another pen, with other memory, in
    // place.
    float *lengths = pen->dash_list;
    for (int i = 0; i < count; ++i)
        lengths[i] = pdf_array_get_real(ctx, dashes, i);
    // An empty array copies nothing and leaves a length of 0, which is PDF's solid line.
    pen->dash_len = count;
    pen->dash_phase = phase;
}

/// Sets a colour parameter of both materials.
template <unsigned char kx_color_params::*parameter>
void set_color_parameter(kx_context *ctx, pdf_run_processor &proc, int value)
{
    pdf_gstate &state = state_to_change(ctx, proc);
    state.fill.color_params.*parameter = state.stroke.color_params.*parameter = static_cast<unsigned char>(value);
}

void set_rendering_intent(kx_context *ctx, pdf_run_processor &proc, const char *name)
{
    set_color_parameter<&kx_color_params::ri>(ctx, proc, kx_lookup_rendering_intent(name));
}

void set_black_point_compensation(kx_context *ctx, pdf_run_processor &proc, pdf_obj *name)
{
    // Any name other than ON turns the compensation off.
    set_color_parameter<&kx_color_params::bp>(ctx, proc, pdf_name_eq(ctx, name, PDF_NAME(ON)));
}

void set_fill_overprint(kx_context *ctx, pdf_run_processor &proc, int overprint)
{
    // Touches the fill only, while OP writes both materials. An OP that comes after op therefore
    // overwrites the value set here.
    state_to_change(ctx, proc).fill.color_params.op = static_cast<unsigned char>(overprint);
}

void set_blend_mode(kx_context *ctx, pdf_run_processor &proc, const char *name)
{
    state_to_change(ctx, proc).blendmode = kx_lookup_blendmode(name);
}

template <Side side>
void set_alpha(kx_context *ctx, pdf_run_processor &proc, float alpha)
{
    // Values out of range are pulled in rather than refused: 1.5 becomes 1 and -0.2 becomes 0.
    state_to_change(ctx, proc).material(side).alpha = kx::clamp(alpha, 0, 1);
}

void set_soft_mask(kx_context *ctx, pdf_run_processor &proc, pdf_obj *group, pdf_obj *resources, const float *backdrop,
                   int luminosity)
{
    pdf_gstate &state = state_to_change(ctx, proc);
    // The old mask goes first, so a null group simply means that there is no mask from here on.
    pdf::clear_softmask(ctx, state);
    if (!group)
        return;
    const kx::Ref colorspace{ctx, pdf_xobject_colorspace(ctx, group)};
    // The backdrop has one number for each component of the group's colour space, such as 3 for
    // RGB. A group without a space is read as having one.
    std::copy_n(backdrop, colorspace ? kx_colorspace_n(ctx, colorspace.get()) : 1, state.softmask_bc);
    state.softmask = pdf_keep_obj(ctx, group);
    state.softmask_resources = pdf_keep_obj(ctx, resources);
    // Fixes the mask in the space that was current when it was set; a later cm does not move it.
    state.softmask_ctm = state.ctm;
    state.luminosity = luminosity;
}

/// The flags describe the outermost glyph, not those that it shows in turn.
bool is_in_inner_glyph(const pdf_run_processor &proc)
{
    // Depth 1 is the outermost glyph's own procedure, and 2 is that of a glyph which it shows.
    return proc.nested_depth > 1;
}

void declare_colored_glyph(kx_context *, pdf_run_processor &proc, float, float)
{
    if (!is_in_inner_glyph(proc))
        proc.dev->flags |= KX_DEVFLAG_COLORED;
}

void declare_masked_glyph(kx_context *, pdf_run_processor &proc, float, float, float llx, float lly, float urx,
                          float ury)
{
    if (is_in_inner_glyph(proc))
        return;
    // The unset flags are masked out last, so they end up clear whatever the flags held before.
    proc.dev->flags = (proc.dev->flags | KX_DEVFLAG_MASKED | KX_DEVFLAG_GLYPH_BBOX_SET) & ~kx::all_unset_flags;
    // The corners may come in either order: an llx of 500 with a urx of 0 still gives a box from 0
    // to 500.
    proc.dev->glyph_bbox = {std::min(llx, urx), std::min(lly, ury), std::max(llx, urx), std::max(lly, ury)};
}

} // namespace

void pdf::set_state_slots(pdf_run_processor &proc)
{
    // q and Q take the plain slot, because run_slot would first copy a shared state, the very cost
    // that counting avoids.
    proc.op_q = pdf::plain_run_slot<save_state>;
    proc.op_Q = pdf::plain_run_slot<restore_state>;
    proc.op_cm = run_slot<concat_matrix>;

    proc.op_w = run_slot<set_line_width>;
    proc.op_j = run_slot<set_line_join>;
    proc.op_J = run_slot<set_line_cap>;
    proc.op_M = run_slot<set_miter_limit>;
    proc.op_d = run_slot<set_dashes>;

    proc.op_ri = run_slot<set_rendering_intent>;
    proc.op_gs_UseBlackPtComp = run_slot<set_black_point_compensation>;
    proc.op_gs_OP = run_slot<set_color_parameter<&kx_color_params::op>>;
    proc.op_gs_op = run_slot<set_fill_overprint>;
    proc.op_gs_OPM = run_slot<set_color_parameter<&kx_color_params::opm>>;

    proc.op_gs_BM = run_slot<set_blend_mode>;
    proc.op_gs_CA = run_slot<set_alpha<Side::stroke>>;
    proc.op_gs_ca = run_slot<set_alpha<Side::fill>>;
    proc.op_gs_SMask = run_slot<set_soft_mask>;

    proc.op_d0 = run_slot<declare_colored_glyph>;
    proc.op_d1 = run_slot<declare_masked_glyph>;
}
