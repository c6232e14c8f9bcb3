// The processor that draws on a device: its record, and what its files ask of each other.
#pragma once

#include "document/refs.h"
#include "pdf/content/run/gstate.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

namespace pdf {

/// What belongs to the stream being run. A form, a mask or a pattern cell has its own.
struct StreamState {
    pdf_text_object_state tos;
    int64_t open_layers = 0;

    // The glyphs that the text object has shown in a clipping mode. They become one clip when it ends. The text of
    // the first such flush is held as it is; a second flush gives the clip a text of its own.
    kx_text *clip_text = nullptr;
    bool clip_text_is_flushed_text = false;
    kx_matrix clip_text_ctm{};
    kx_rect clip_text_bounds{};
};

} // namespace pdf

struct pdf_run_processor : pdf_processor {
    kx_device *dev;
    kx_default_colorspaces *default_cs; ///< May be null.
    int nested_depth;                   ///< How many Type 3 glyph procedures this is inside.

    kx_path *path;       ///< Under construction.
    kx_path *spare_path; ///< An empty one that has its memory already, or null.
    bool clip;           ///< W or W* waits for the painting operator.
    bool clip_even_odd;
    pdf::StreamState stream;

    /// Nested content makes it grow, so a reference into it lasts only until something is painted.
    kx::Array<pdf_gstate> gstate;
    /// For each state, how many further q have saved it: those made while it was current and nothing had changed. A
    /// q costs a count until the state is about to change, which first gives the current state a copy of its own.
    kx::Array<int64_t> shared_saves;
    int gbot;    ///< Q goes no lower.
    int gparent; ///< The state whose space the patterns and shadings that are selected now are defined in.

    /// A failure that concerns the host, met where nothing may throw, as when a scope ends by restoring a state. The
    /// operator or form that is running throws it on its way out.
    kx::HeldFailure held;

    bool warned_of_self_painting = false; ///< A form that paints itself is cut there, with one warning a run.

    int gtop() const { return gstate.count() - 1; }
    pdf_gstate &top() { return gstate.back(); }
};

/// Pushes a copy of the current state. Throws when the saved states would take more memory than their bound, which
/// makes the interpreter leave out the rest of the stream.
void pdf_gsave(kx_context *ctx, pdf_run_processor &proc);

/// Pops the current state, whatever saves share it, and its clips. Does not throw: a failure of theirs that concerns
/// the host is held in the processor.
void pdf_grestore(kx_context *ctx, pdf_run_processor &proc);

/// Paints the text that has been shown. To be called before a change of the state that it was shown in.
void pdf_flush_text(kx_context *ctx, pdf_run_processor &proc);

/// Tiles `area`, in device space, with the pattern of one of the current materials.
void pdf_show_pattern(kx_context *ctx, pdf_run_processor &proc, pdf::Side side, kx_rect area);

/// Runs a form, unless it is being run already. Whatever happens, it leaves the processor and the device's scopes as
/// they were. `page_resources` serve a form that has none.
void pdf_run_xobject(kx_context *ctx, pdf_run_processor &proc, pdf_obj *form, pdf_obj *page_resources, bool is_smask);

namespace pdf {

/// Flushes the text and applies its clip, as ET does.
void end_text_object(kx_context *ctx, pdf_run_processor &proc);

/// Clips to a rectangle, and leaves the current path and a pending clip as they were.
void clip_to_rect(kx_context *ctx, pdf_run_processor &proc, kx_rect rect);

/// Gives up what a stream has left behind, be it after an error. Does not throw.
void abandon_stream(kx_context *ctx, pdf_run_processor &proc);

/// Gives the current state a copy of its own if saves share it. Every operator but q and Q may change the state, so
/// their slots call this before they run.
inline void unshare_state(kx_context *ctx, pdf_run_processor &proc)
{
    if (proc.shared_saves.back() > 0) [[unlikely]] {
        pdf_gsave(ctx, proc);
        --proc.shared_saves[proc.shared_saves.count() - 2];
    }
}

/// The current state, made safe to change.
inline pdf_gstate &state_to_change(kx_context *ctx, pdf_run_processor &proc)
{
    unshare_state(ctx, proc);
    if (proc.stream.tos.text)
        pdf_flush_text(ctx, proc);
    return proc.top();
}

/// Turns a function of the run processor that leaves the saved states alone into a slot.
template <auto function, class... Operands>
void plain_run_slot(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    auto &run = static_cast<pdf_run_processor &>(*proc);
    function(ctx, run, operands...);
    kx::throw_if_held(ctx, run.held);
}

/// Turns a function of the run processor into a slot.
template <auto function, class... Operands>
void run_slot(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    unshare_state(ctx, static_cast<pdf_run_processor &>(*proc));
    plain_run_slot<function>(ctx, proc, operands...);
}

void set_state_slots(pdf_run_processor &proc);
void set_color_slots(pdf_run_processor &proc);
void set_path_slots(pdf_run_processor &proc);
void set_text_slots(pdf_run_processor &proc);
void set_image_slots(pdf_run_processor &proc);

} // namespace pdf
