// The interpreter's state for one content stream, and the handlers of its operators.
#pragma once

#include "document/progress.h"
#include "document/slots.h"
#include "kelvo/pdf/parse.h"
#include "kelvo/pdf/processor.h"
#include "pdf/file/objects.h"

#include <array>

/// What has been read since the last operator.
struct pdf_operands {
    static constexpr int max_numbers = 32;
    static constexpr int text_size = 256;

    pdf::Obj obj; ///< An array, a dictionary, a second name, or a string too long for `string`.
    /// Whether, in place of `obj`, the interpreter holds an array read inside a text object, which becomes an object
    /// only for an operator that wants one.
    bool has_text_array = false;
    char name[text_size] = "";
    char string[text_size];
    int string_len = 0;
    int top = 0;
    std::array<float, max_numbers> stack{}; ///< Zero from `top` on, so that missing operands read as 0.

    void pdf_clear_stack()
    {
        obj.reset();
        has_text_array = false;
        name[0] = '\0';
        string_len = 0;
        while (top > 0)
            stack[--top] = 0;
    }
};

static_assert(pdf_operands::max_numbers >= KX_MAX_COLORS);

struct pdf_interp_state : pdf_operands {
    kx_context *ctx;
    pdf_processor *proc;
    pdf_document *doc;
    pdf_obj *rdb; ///< The resources, or null.
    kx_stream *stream;
    pdf_lexbuf *buf;
    kx_progress *prog; ///< May be null.

    int64_t q_depth = 0;
    int64_t bx_depth = 0;
    bool in_text = false;
    bool is_whole = true; ///< As pdf::process_contents answers.
    bool reading = true;  ///< Whether an error now comes from the stream, rather than from an operator.

    /// Calls a slot if it is set.
    void call(auto slot, auto... arguments) const { kx::call_if_set(ctx, proc, slot, arguments...); }

    /// The same without the try level that protects destructors from a host's throw (see kx::call_slot). For handlers
    /// that own nothing: the token loop has a level of its own, and the operands live outside it.
    void emit(auto slot, auto... arguments) const
    {
        if (slot)
            slot(ctx, proc, arguments...);
    }

    /// Counts data that has not arrived yet, if the host tolerates that.
    bool tolerate_incomplete() const
    {
        if (!prog || !prog->incomplete_ok)
            return false;
        kx::add_to_count(prog->incomplete);
        return true;
    }
};

/// Carries out an operator with the operands that have been gathered. A NUL follows `keyword`.
void pdf_process_keyword(pdf_interp_state &interp, std::string_view keyword);

// The operators that use resources or optional content.
void pdf_process_Tf(pdf_interp_state &interp);
void pdf_process_BI(pdf_interp_state &interp);
void pdf_process_gs(pdf_interp_state &interp);
void pdf_process_Do(pdf_interp_state &interp);
void pdf_process_CS(pdf_interp_state &interp, bool stroke);
void pdf_process_SC(pdf_interp_state &interp, bool stroke);
void pdf_process_sh(pdf_interp_state &interp);
void pdf_process_DP(pdf_interp_state &interp);
void pdf_process_BMC(pdf_interp_state &interp);
void pdf_process_BDC(pdf_interp_state &interp);
void pdf_process_EMC(pdf_interp_state &interp);

namespace pdf {

/// The entry of a resource category, such as Font, that the name operand selects. Throws a syntax error for none.
pdf_obj *named_resource(const pdf_interp_state &interp, pdf_obj *category);

/// Loads a font and passes it to op_Tf, which must be set.
void select_font(const pdf_interp_state &interp, const char *name, pdf_obj *font, float size);

/// Brings a number into the range of PDF's three line caps, which is also that of its line joins.
inline int line_style(int value)
{
    return std::clamp(value, 0, 2);
}

} // namespace pdf
