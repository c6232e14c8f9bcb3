// The filter processor holds changes of state back until something is drawn with them. Its output stays above the
// bottom level of the graphics state, so that it leaves the chain's state as it found it.
#pragma once

#include "document/slots.h"
#include "kelvo/pdf/rewrite.h"
#include "pdf/content/interpret/text_state.h"
#include "pdf/content/rewrite/filter_state.h"
#include "pdf/file/objects.h"

namespace pdf {

struct TextCallbacks {
    pdf_text_filter_fn *text_filter = nullptr;
    pdf_after_text_fn *after_text = nullptr;
    void *opaque = nullptr;
};

/// A page starts from the default state. Forms, patterns and glyphs start from that of whatever draws them.
enum class StartState { defaults, inherited };

kx::Ref<pdf_processor> new_filter_processor(kx_context *ctx, pdf_document *doc, pdf_processor *chain,
                                            pdf_obj *old_resources, pdf_obj *new_resources, TextCallbacks callbacks,
                                            StartState start);

} // namespace pdf

struct pdf_filter_processor : pdf_processor {
    pdf_document *doc;
    pdf_processor *chain; ///< Borrowed, as the resources are.
    pdf_obj *old_resources;
    pdf_obj *new_resources;
    pdf::TextCallbacks callbacks;

    kx::Array<pdf_filter_gstate> levels; ///< Never empty.
    pdf_text_object_state tos;
    bool in_extgstate;

    pdf_filter_gstate &top() { return levels.back(); }

    /// Calls a slot of the chain, if it is set.
    void send(kx_context *ctx, auto slot, auto... operands) const
    {
        kx::call_if_set(ctx, chain, chain->*slot, operands...);
    }
};

enum pdf_filter_flush_flag {
    PDF_FILTER_FLUSH_NONE = 0,
    PDF_FILTER_FLUSH_CTM = 1,
    PDF_FILTER_FLUSH_FILL = 2,
    PDF_FILTER_FLUSH_STROKE = 4,
    PDF_FILTER_FLUSH_TEXT = 8,
    PDF_FILTER_FLUSH_ALL = 15,
};

/// Sends the q of the top level if that is still due, and then those parts of the pending state that `flags` name.
void pdf_filter_flush(kx_context *ctx, pdf_filter_processor &proc, int flags);

/// Enters a resource of the old dictionary in the new one. Does nothing when there is no such resource.
void pdf_filter_copy_resource(kx_context *ctx, pdf_obj *from, pdf_obj *to, pdf_obj *category, const char *name);

namespace pdf {

inline pdf_filter_processor &as_filter(pdf_processor *proc)
{
    return static_cast<pdf_filter_processor &>(*proc);
}

/// The top level, which is first opened if it would be the bottom one.
pdf_filter_gstate &level_to_change(kx_context *ctx, pdf_filter_processor &proc);

inline void use_resource(kx_context *ctx, const pdf_filter_processor &proc, pdf_obj *category, const char *name)
{
    pdf_filter_copy_resource(ctx, proc.old_resources, proc.new_resources, category, name);
}

/// A slot that hands its operator to the chain once the state that it depends on is there.
template <auto slot, int flags = PDF_FILTER_FLUSH_NONE, class... Operands>
void flush_and_pass_on(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    pdf_filter_flush(ctx, as_filter(proc), flags);
    as_filter(proc).send(ctx, slot, operands...);
}

/// Sends a parameter of the top level if the chain has another value, or may have.
void flush_parameter(kx_context *ctx, pdf_filter_processor &proc, auto parameter, auto slot)
{
    const auto &pending = proc.top().pending.*parameter;
    if (pending && pending != proc.top().sent.*parameter) {
        proc.send(ctx, slot, *pending);
        proc.top().sent.*parameter = pending;
    }
}

// Colour is in filter_color.cpp, and text in filter_text.cpp.

void set_filter_color_slots(pdf_processor &proc);
void flush_fill(kx_context *ctx, pdf_filter_processor &proc);
void flush_stroke(kx_context *ctx, pdf_filter_processor &proc);

void set_filter_text_slots(pdf_processor &proc);
void flush_text_state(kx_context *ctx, pdf_filter_processor &proc);

} // namespace pdf
