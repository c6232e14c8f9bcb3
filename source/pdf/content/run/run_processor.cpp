// The life of a run processor and of the streams that it runs: the stack of graphics states, layers and nesting.
#include "kelvo/strings.h"
#include "pdf/content/interpret/saved_states.h"
#include "pdf/content/run/scopes.h"

using namespace std::string_view_literals;
using pdf::run_slot;

namespace {

constexpr size_t first_state_capacity = 8;
constexpr const char *unnamed_layer = "UnnamedLayer";

/// Pops every clip, although each may fail, and holds the first failure that concerns the host, such as that of a clip
/// that found too little memory. Leaves the last error as it was, since it may run while one is on its way.
void pop_clips(kx_context *ctx, pdf_run_processor &proc, int count)
{
    for (; count > 0; --count) {
        kx::attempt_cleanup(ctx, [&] {
            const auto error = kx::attempt(ctx, [&] { kx_pop_clip(ctx, proc.dev); });
            if (error.concerns_host())
                kx::hold(ctx, proc.held, error);
        });
    }
}

void pop_state(kx_context *ctx, pdf_run_processor &proc)
{
    const int clip_depth = proc.top().clip_depth;
    pdf_drop_gstate(ctx, proc.top());
    proc.gstate.truncate(proc.gtop());
    proc.shared_saves.truncate(proc.gstate.count());
    pop_clips(ctx, proc, clip_depth - (proc.gstate.empty() ? 0 : proc.top().clip_depth));
}

void begin_layer(kx_context *ctx, pdf_run_processor &proc, const char *name)
{
    kx_begin_layer(ctx, proc.dev, name ? name : unnamed_layer);
    ++proc.stream.open_layers;
}

void end_layer(kx_context *ctx, pdf_run_processor &proc)
{
    --proc.stream.open_layers;
    kx_end_layer(ctx, proc.dev);
}

void begin_marked_content(kx_context *ctx, pdf_run_processor &proc, const char *tag, pdf_obj *, pdf_obj *properties)
{
    if (!tag || tag != "OC"sv)
        return begin_layer(ctx, proc, tag);
    if (proc.hidden == 0) // What follows may be hidden.
        pdf_flush_text(ctx, proc);
    const char *name = pdf_dict_get_string(ctx, properties, PDF_NAME(Name), nullptr);
    begin_layer(ctx, proc, *name ? name : nullptr);
}

void end_marked_content(kx_context *ctx, pdf_run_processor &proc)
{
    if (proc.hidden == 1) // What follows is visible again.
        pdf_flush_text(ctx, proc);
    if (proc.stream.open_layers > 0)
        end_layer(ctx, proc);
}

void end_stream(kx_context *ctx, pdf_run_processor &proc)
{
    pdf::end_text_object(ctx, proc);
    while (proc.stream.open_layers > 0)
        end_layer(ctx, proc);
}

void show_form(kx_context *ctx, pdf_run_processor &proc, const char *, pdf_obj *form, pdf_obj *resources)
{
    pdf_flush_text(ctx, proc);
    pdf_run_xobject(ctx, proc, form, resources, false);
}

/// Ends a run that went through: what the stream left open is closed here rather than when the processor is dropped,
/// so that a failure that comes of it, such as a clip that memory ran out for, reaches the caller.
void close_run_processor(kx_context *ctx, pdf_run_processor &proc)
{
    pdf::abandon_stream(ctx, proc);
    while (!proc.gstate.empty())
        pop_state(ctx, proc);
}

void drop_run_processor(kx_context *ctx, pdf_run_processor &proc)
{
    pdf::abandon_stream(ctx, proc);
    while (!proc.gstate.empty())
        pop_state(ctx, proc);
    proc.gstate.release(ctx);
    proc.shared_saves.release(ctx);
    kx_drop_path(ctx, proc.path);
    kx_drop_path(ctx, proc.spare_path);
    kx_drop_default_colorspaces(ctx, proc.default_cs);
}

void set_slots(pdf_run_processor &proc)
{
    pdf::set_state_slots(proc);
    pdf::set_color_slots(proc);
    pdf::set_path_slots(proc);
    pdf::set_text_slots(proc);
    pdf::set_image_slots(proc);
    proc.op_Do_form = run_slot<show_form>;
    proc.op_BMC = run_slot<begin_layer>;
    proc.op_BDC = run_slot<begin_marked_content>;
    proc.op_EMC = run_slot<end_marked_content>;
    proc.op_END = run_slot<end_stream>;
    proc.close_processor = pdf::plain_run_slot<close_run_processor>;
    proc.drop_processor = pdf::plain_run_slot<drop_run_processor>;
}

/// A copy of another processor's state, without what refers to that processor's stack and clips.
pdf_gstate inherit_state(kx_context *ctx, pdf_gstate state)
{
    pdf_keep_gstate(ctx, state);
    state.clip_depth = 0;
    state.fill.gstate_num = state.stroke.gstate_num = 0;
    return state;
}

} // namespace

void pdf_gsave(kx_context *ctx, pdf_run_processor &proc)
{
    constexpr size_t state_size = sizeof(pdf_gstate) + sizeof(int64_t);
    pdf::make_room_for_saved_state(ctx, proc.gstate.count() * state_size, state_size);
    proc.shared_saves.make_room(ctx, 1);
    pdf_keep_gstate(ctx, proc.gstate.push(ctx, proc.top()));
    proc.shared_saves.push(ctx, 0);
}

void pdf_grestore(kx_context *ctx, pdf_run_processor &proc)
{
    if (proc.gtop() > proc.gbot)
        pop_state(ctx, proc);
    else
        kx_warn(ctx, "gstate underflow in content stream");
}

void pdf::abandon_stream(kx_context *ctx, pdf_run_processor &proc)
{
    kx_drop_text(ctx, pdf_tos_get_text(ctx, &proc.stream.tos));
    kx_drop_text(ctx, std::exchange(proc.stream.clip_text, nullptr));
    proc.stream.clip_text_is_flushed_text = false;
    for (; proc.stream.open_layers > 0; --proc.stream.open_layers)
        kx::attempt_cleanup(ctx, [&] { kx_end_layer(ctx, proc.dev); });
}

pdf::OwnPath::OwnPath(kx_context *ctx, pdf_run_processor &proc)
    : ctx_{ctx}, proc_{proc}, outer_clip_{proc.clip}, outer_clip_even_odd_{proc.clip_even_odd}
{
    kx_path *own = proc.spare_path ? std::exchange(proc.spare_path, nullptr) : kx_new_path(ctx);
    outer_ = std::exchange(proc.path, own);
    proc.clip = proc.clip_even_odd = false;
}

pdf::OwnPath::~OwnPath()
{
    kx_drop_path(ctx_, std::exchange(proc_.path, outer_));
    proc_.clip = outer_clip_;
    proc_.clip_even_odd = outer_clip_even_odd_;
}

void pdf::run_nested_stream(kx_context *ctx, pdf_run_processor &proc, pdf_document *doc, pdf_obj *resources,
                            pdf_obj *contents)
{
    const OwnPath path{ctx, proc};
    const int floor_state = proc.gtop();
    const kx::ScopedValue floor{proc.gbot, floor_state};
    // The saves that share the floor are the caller's: the stream's Q reach none of them.
    const int64_t callers_saves = std::exchange(proc.shared_saves[floor_state], 0);
    const kx::Defer give_back{[&] { proc.shared_saves[floor_state] = callers_saves; }};
    const kx::ScopedValue stream{proc.stream, {}};
    const kx::Defer abandon{[&] { abandon_stream(ctx, proc); }};
    pdf_process_contents(ctx, &proc, doc, resources, contents, nullptr);
}

pdf_processor *pdf_new_run_processor(kx_context *ctx, kx_device *dev, kx_matrix ctm, const char *usage,
                                     const pdf_gstate *gstate, int nested_depth, kx_default_colorspaces *default_cs)
{
    kx::Ref proc{ctx, kx::make<pdf_run_processor>(ctx)};
    proc->usage = usage;
    proc->dev = dev;
    set_slots(*proc);
    proc->default_cs = kx_keep_default_colorspaces(ctx, default_cs);
    proc->nested_depth = nested_depth;
    proc->path = kx_new_path(ctx);

    // The lowest state keeps the space of the page's patterns; the content works on a copy.
    proc->gstate.reserve(ctx, first_state_capacity);
    proc->shared_saves.reserve(ctx, first_state_capacity);
    proc->gstate.push(ctx, gstate ? inherit_state(ctx, *gstate) : pdf_init_gstate(ctx)).ctm = ctm;
    proc->shared_saves.push(ctx, 0);
    pdf_gsave(ctx, *proc);
    return proc.release();
}
