// The filter processor's levels, its general graphics state, and the operators that it only passes on.
#include "pdf/content/rewrite/filter_processor.h"

#include "document/refs.h"
#include "pdf/content/interpret/saved_states.h"
#include "pdf/file/document.h"

using namespace pdf;
using Slots = pdf_processor;
using State = pdf_filter_state;

namespace {

// Exact comparison, so even a tiny change of the matrix is kept.
bool is_identity(const kx_matrix &m)
{
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// Levels

void pdf_filter_push(kx_context *ctx, pdf_processor *base)
{
    pdf_filter_processor &proc = as_filter(base);
    make_room_for_saved_state(ctx, proc.levels.size() * sizeof(pdf_filter_gstate), sizeof(pdf_filter_gstate));
    pdf_filter_gstate &level = proc.levels.push(ctx, proc.top());
    // The copy took over the flag of the level below, whose q says nothing about this one.
    level.pushed = false;
    // The copied paints and the like point to shared objects, so the new level needs references of
    // its own, which pdf_filter_pop gives back.
    keep_references(ctx, level);
}

void pdf_filter_pop(kx_context *ctx, pdf_processor *base)
{
    pdf_filter_processor &proc = as_filter(base);
    // The bottom level is never popped. A Q too many in the content is ignored here, which also
    // keeps `levels` from becoming empty.
    if (proc.levels.size() == 1)
        return;
    pdf_filter_gstate level = proc.levels.pop();
    drop_references(ctx, level);
    // Q goes out only if this level's q did. The chain is then back in the state that `sent` of
    // the level below describes, so nothing needs to be copied down.
    if (level.pushed)
        proc.send(ctx, &Slots::op_Q);
}

// Must come before anything else that is sent on a level, or the change would outlive its Q. The
// flag makes a second call do nothing.
void send_due_q(kx_context *ctx, pdf_filter_processor &proc)
{
    if (!std::exchange(proc.top().pushed, true))
        proc.send(ctx, &Slots::op_q);
}

// Closes the levels still open at the end, both those that the content left unbalanced and the one
// that level_to_change opened.
void pdf_filter_end(kx_context *ctx, pdf_processor *proc)
{
    while (as_filter(proc).levels.size() > 1)
        pdf_filter_pop(ctx, proc);
}

// Releases what is held without sending any Q, unlike pdf_filter_end. The chain and the resource
// dictionaries are borrowed and aren't dropped.
void pdf_filter_drop(kx_context *ctx, pdf_processor *base)
{
    pdf_filter_processor &proc = as_filter(base);
    for (pdf_filter_gstate &level : proc.levels)
        drop_references(ctx, level);
    proc.levels.release(ctx);
    kx_drop_document(ctx, proc.doc);
}

// The general graphics state

void concatenate(kx_context *ctx, pdf_processor *proc, float a, float b, float c, float d, float e, float f)
{
    // Matrices are gathered into one, the newest applied first. After 2 0 0 2 0 0 cm, a 1 0 0 1 5
    // 0 cm gives the single 2 0 0 2 10 0 cm.
    if (const kx_matrix matrix{a, b, c, d, e, f}; !is_identity(matrix)) {
        kx_matrix &ctm = level_to_change(ctx, as_filter(proc)).pending.ctm;
        ctm = kx_concat(matrix, ctm);
    }
}

void flush_ctm(kx_context *ctx, pdf_filter_processor &proc)
{
    // The pending matrix is what has yet to be multiplied into the chain's, unlike the other
    // parameters, which are plain values. It must go back to the identity once sent, or the next
    // flush would apply it twice.
    const kx_matrix m = proc.top().pending.ctm;
    if (is_identity(m))
        return;
    proc.send(ctx, &Slots::op_cm, m.a, m.b, m.c, m.d, m.e, m.f);
    proc.top().sent.ctm = kx_concat(m, proc.top().sent.ctm);
    proc.top().pending.ctm = kx_identity;
}

template <auto parameter, auto slot, class Value>
void set_line_parameter(kx_context *ctx, pdf_processor *base, Value value)
{
    pdf_filter_processor &proc = as_filter(base);
    // Outside a gs the value is only noted. Of 1 w 2 w 3 w before a stroke, just 3 w is sent.
    level_to_change(ctx, proc).pending.*parameter = value;
    if (proc.in_extgstate) { // The gs has gone to the chain, and takes its entries with it.
        proc.top().sent.*parameter = value;
        proc.send(ctx, slot, value);
    }
}

void flush_line_parameters(kx_context *ctx, pdf_filter_processor &proc)
{
    // A parameter without a pending value is skipped, and so is one that the chain already has.
    flush_parameter(ctx, proc, &State::line_cap, &Slots::op_J);
    flush_parameter(ctx, proc, &State::line_join, &Slots::op_j);
    flush_parameter(ctx, proc, &State::line_width, &Slots::op_w);
    flush_parameter(ctx, proc, &State::miter_limit, &Slots::op_M);
}

// Operators that are passed on

template <auto slot, class... Operands>
void pass_on(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    // Sends without a flush, so no q is written first. Use it only where the level is already open
    // in the chain or where nothing may come before the operator.
    as_filter(proc).send(ctx, slot, operands...);
}

template <auto slot, class... Loaded>
void pass_on_xobject(kx_context *ctx, pdf_processor *proc, const char *name, Loaded... loaded)
{
    // The entry in the new resources keeps the old name, so the operator can go out unchanged.
    use_resource(ctx, as_filter(proc), PDF_NAME(XObject), name);
    // A form inherits the whole state and an image mask is painted with the fill colour, so
    // everything pending goes first.
    flush_and_pass_on<slot, PDF_FILTER_FLUSH_ALL>(ctx, proc, name, loaded...);
}

void pass_on_shading(kx_context *ctx, pdf_processor *proc, const char *name, kx_shade *shade)
{
    use_resource(ctx, as_filter(proc), PDF_NAME(Shading), name);
    flush_and_pass_on<&Slots::op_sh, PDF_FILTER_FLUSH_ALL>(ctx, proc, name, shade);
}

template <auto slot>
void pass_on_properties(kx_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *written, pdf_obj *resolved)
{
    // `written` is the operand as it stands in the content. If it yields no name, as an inline
    // dictionary has none, there is no resource to enter.
    use_resource(ctx, as_filter(proc), PDF_NAME(Properties), pdf_to_name(ctx, written));
    flush_and_pass_on<slot>(ctx, proc, tag, written, resolved);
}

void begin_gs(kx_context *ctx, pdf_processor *proc, const char *name, pdf_obj *extgstate)
{
    use_resource(ctx, as_filter(proc), PDF_NAME(ExtGState), name);
    // Pending changes must go before the gs, because its entries override them. With 3 w and then
    // a gs whose line width is 5, the width must end as 5.
    flush_and_pass_on<&Slots::op_gs_begin, PDF_FILTER_FLUSH_ALL>(ctx, proc, name, extgstate);
    // From here to end_gs, line parameters are taken as entries of this gs and not as operators of
    // the content.
    as_filter(proc).in_extgstate = true;
}

void end_gs(kx_context *ctx, pdf_processor *proc)
{
    as_filter(proc).in_extgstate = false;
    pass_on<&Slots::op_gs_end>(ctx, proc);
}

void set_state_slots(pdf_processor &proc)
{
    // These four are held back and compared before they are sent.
    proc.op_w = set_line_parameter<&State::line_width, &Slots::op_w>;
    proc.op_j = set_line_parameter<&State::line_join, &Slots::op_j>;
    proc.op_J = set_line_parameter<&State::line_cap, &Slots::op_J>;
    proc.op_M = set_line_parameter<&State::miter_limit, &Slots::op_M>;
    // These aren't tracked in the state and go out at once. The flush without flags still sends a
    // q that is due, so a later Q undoes them.
    proc.op_d = flush_and_pass_on<&Slots::op_d>;
    proc.op_ri = flush_and_pass_on<&Slots::op_ri>;
    proc.op_i = flush_and_pass_on<&Slots::op_i>;

    proc.op_gs_begin = begin_gs;
    proc.op_gs_BM = pass_on<&Slots::op_gs_BM>;
    proc.op_gs_ca = pass_on<&Slots::op_gs_ca>;
    proc.op_gs_CA = pass_on<&Slots::op_gs_CA>;
    proc.op_gs_SMask = pass_on<&Slots::op_gs_SMask>;
    proc.op_gs_OP = flush_and_pass_on<&Slots::op_gs_OP>;
    proc.op_gs_op = flush_and_pass_on<&Slots::op_gs_op>;
    proc.op_gs_OPM = flush_and_pass_on<&Slots::op_gs_OPM>;
    proc.op_gs_UseBlackPtComp = flush_and_pass_on<&Slots::op_gs_UseBlackPtComp>;
    proc.op_gs_end = end_gs;

    // q, Q and cm send nothing by themselves here, except that a Q goes out if its q has.
    proc.op_q = pdf_filter_push;
    proc.op_Q = pdf_filter_pop;
    proc.op_cm = concatenate;
}

void set_path_slots(pdf_processor &proc)
{
    // Points are transformed as the path is built, and a cm may not stand within a path. The
    // matrix therefore has to be out before the first path operator.
    constexpr int outline = PDF_FILTER_FLUSH_CTM;
    constexpr int stroke = PDF_FILTER_FLUSH_CTM | PDF_FILTER_FLUSH_STROKE;
    constexpr int fill = PDF_FILTER_FLUSH_CTM | PDF_FILTER_FLUSH_FILL;
    proc.op_m = flush_and_pass_on<&Slots::op_m, outline>;
    proc.op_l = flush_and_pass_on<&Slots::op_l, outline>;
    proc.op_c = flush_and_pass_on<&Slots::op_c, outline>;
    proc.op_v = flush_and_pass_on<&Slots::op_v, outline>;
    proc.op_y = flush_and_pass_on<&Slots::op_y, outline>;
    proc.op_h = flush_and_pass_on<&Slots::op_h, outline>;
    proc.op_re = flush_and_pass_on<&Slots::op_re, outline>;
    proc.op_n = flush_and_pass_on<&Slots::op_n, outline>;
    proc.op_W = flush_and_pass_on<&Slots::op_W, outline>;
    proc.op_Wstar = flush_and_pass_on<&Slots::op_Wstar, outline>;
    proc.op_S = flush_and_pass_on<&Slots::op_S, stroke>;
    proc.op_s = flush_and_pass_on<&Slots::op_s, stroke>;
    proc.op_F = flush_and_pass_on<&Slots::op_F, fill>;
    proc.op_f = flush_and_pass_on<&Slots::op_f, fill>;
    proc.op_fstar = flush_and_pass_on<&Slots::op_fstar, fill>;
    // These fill and stroke, so they need both paints.
    proc.op_B = flush_and_pass_on<&Slots::op_B, PDF_FILTER_FLUSH_ALL>;
    proc.op_Bstar = flush_and_pass_on<&Slots::op_Bstar, PDF_FILTER_FLUSH_ALL>;
    proc.op_b = flush_and_pass_on<&Slots::op_b, PDF_FILTER_FLUSH_ALL>;
    proc.op_bstar = flush_and_pass_on<&Slots::op_bstar, PDF_FILTER_FLUSH_ALL>;
}

void set_object_slots(pdf_processor &proc)
{
    // These must be a glyph's first operator, so not even a q goes before them.
    proc.op_d0 = pass_on<&Slots::op_d0>;
    proc.op_d1 = pass_on<&Slots::op_d1>;

    // An inline image can be a mask, which is painted with the fill colour, and it is placed by
    // the matrix.
    proc.op_BI = flush_and_pass_on<&Slots::op_BI, PDF_FILTER_FLUSH_ALL>;
    proc.op_sh = pass_on_shading;
    proc.op_Do_image = pass_on_xobject<&Slots::op_Do_image>;
    proc.op_Do_form = pass_on_xobject<&Slots::op_Do_form>;

    // Marked content depends on no state, but a due q still goes before it, so that the two kinds
    // of brackets nest as they did in the content.
    proc.op_MP = flush_and_pass_on<&Slots::op_MP>;
    proc.op_DP = pass_on_properties<&Slots::op_DP>;
    proc.op_BMC = flush_and_pass_on<&Slots::op_BMC>;
    proc.op_BDC = pass_on_properties<&Slots::op_BDC>;
    proc.op_EMC = flush_and_pass_on<&Slots::op_EMC>;
    proc.op_BX = flush_and_pass_on<&Slots::op_BX>;
    proc.op_EX = flush_and_pass_on<&Slots::op_EX>;
}

// Makes the level that stands for the state in which the chain starts. For a page the text
// parameters are known, so a first 0 Tc changes nothing and can be left out. For an inherited
// start they stay unknown, and the first value set is sent.
pdf_filter_gstate bottom_level(StartState start)
{
    pdf_filter_gstate level;
    if (start == StartState::defaults) {
        level.sent.char_space = level.sent.word_space = level.sent.leading = level.sent.rise = 0;
        level.sent.scale = full_scale;
        level.sent.render = 0;
    }
    return level;
}

} // namespace

pdf_filter_gstate &pdf::level_to_change(kx_context *ctx, pdf_filter_processor &proc)
{
    // The bottom level must stay as the chain gave it. The first change made there opens a level
    // of the filter's own and sends its q at once, and pdf_filter_end closes it if nothing else
    // has.
    if (proc.levels.size() == 1) {
        pdf_filter_push(ctx, &proc);
        send_due_q(ctx, proc);
    }
    return proc.top();
}

void pdf_filter_flush(kx_context *ctx, pdf_filter_processor &proc, int flags)
{
    // Even with no flags, this ensures a level above the bottom whose q has been sent, before any
    // part of the state goes out.
    level_to_change(ctx, proc);
    send_due_q(ctx, proc);
    if (flags & PDF_FILTER_FLUSH_CTM)
        flush_ctm(ctx, proc);
    if (flags & PDF_FILTER_FLUSH_FILL)
        flush_fill(ctx, proc);
    if (flags & PDF_FILTER_FLUSH_STROKE)
        flush_stroke(ctx, proc);
    // The line parameters go with the matrix too, so they are written ahead of a path and not
    // between the path and its S.
    if (flags & (PDF_FILTER_FLUSH_CTM | PDF_FILTER_FLUSH_STROKE))
        flush_line_parameters(ctx, proc);
    if (flags & PDF_FILTER_FLUSH_TEXT)
        flush_text_state(ctx, proc);
}

void pdf_filter_copy_resource(kx_context *ctx, pdf_obj *from, pdf_obj *to, pdf_obj *category, const char *name)
{
    // A null or empty name finds nothing, so callers need not test for it.
    pdf_obj *resource = name && *name ? pdf_dict_gets(ctx, pdf_dict_get(ctx, from, category), name) : nullptr;
    if (!resource)
        return;
    // The category is made on first use, so the new dictionary has none that the content doesn't
    // need.
    pdf_obj *used = pdf_dict_get(ctx, to, category);
    if (!used)
        used = pdf_dict_put_dict(ctx, to, category, 1);
    // Repeated uses of the same resource leave the dictionary untouched.
    if (pdf_dict_gets(ctx, used, name) != resource)
        pdf_dict_puts(ctx, used, name, resource);
}

kx::Ref<pdf_processor> pdf::new_filter_processor(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                                 pdf_obj *old_resources, pdf_obj *new_resources,
                                                 TextCallbacks callbacks, StartState start)
{
    // The owner holds the processor from the start, so an error in a later step still releases it.
    kx::Ref<pdf_processor> owner{ctx, kx::make<pdf_filter_processor>(ctx)};
    pdf_filter_processor &proc = as_filter(owner.get());
    proc.drop_processor = pdf_filter_drop;
    proc.op_END = pdf_filter_end;
    set_state_slots(proc);
    set_path_slots(proc);
    set_object_slots(proc);
    set_filter_color_slots(proc);
    set_filter_text_slots(proc);

    // The reference is kept by the processor and given back in pdf_filter_drop. The chain and both
    // dictionaries get none and must outlive the processor.
    proc.doc = kx::share(ctx, doc).release();
    proc.chain = chain;
    proc.old_resources = old_resources;
    proc.new_resources = new_resources;
    proc.callbacks = callbacks;
    // The other methods rely on this first level: top() needs one, and a size of 1 means that the
    // chain's own state is current.
    proc.levels.push(ctx, bottom_level(start));
    return owner;
}

pdf_processor *pdf_new_filter_processor_full(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                             pdf_obj *old_resources, pdf_obj *new_resources,
                                             pdf_text_filter_fn *text_filter, pdf_after_text_fn *after_text,
                                             void *opaque)
{
    const TextCallbacks callbacks{text_filter, after_text, opaque};
    // Starts from the default state, so the chain must be in that state as well, or text
    // parameters equal to the defaults would be left out wrongly. The caller owns the result.
    return new_filter_processor(ctx, doc, chain, old_resources, new_resources, callbacks, StartState::defaults)
        .release();
}

pdf_processor *pdf_new_filter_processor(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                        pdf_obj *old_resources, pdf_obj *new_resources)
{
    return pdf_new_filter_processor_full(ctx, doc, chain, old_resources, new_resources, nullptr, nullptr, nullptr);
}
