// The operators of ISO 32000-1, Annex A: which operands each takes, and which slot it goes to.
#include "pdf/content/interpret/interp_state.h"

namespace {

using P = pdf_processor;
using Handler = void (*)(pdf_interp_state &);

// The slot's own type says how many numbers are passed, so no table of operand counts has to be
// kept in step with the slots. Operands are taken from the bottom of the stack: surplus ones are
// ignored, and missing ones are 0, so "2 0 0 2 cm" passes 2 0 0 2 0 0.
template <class... Numbers>
void emit_numbers(const pdf_interp_state &interp, void (*slot)(kx_context *, pdf_processor *, Numbers...))
{
    [&]<size_t... position>(std::index_sequence<position...>)
    {
        interp.emit(slot, interp.stack[position]...);
    }
    (std::index_sequence_for<Numbers...>{});
}

/// An operator with as many numbers as its slot takes, which may be none.
template <auto slot>
void plain(pdf_interp_state &interp)
{
    emit_numbers(interp, interp.proc->*slot);
}

template <auto slot>
void with_name(pdf_interp_state &interp)
{
    interp.emit(interp.proc->*slot, interp.name);
}

template <auto slot>
void with_line_style(pdf_interp_state &interp)
{
    // Converting a float that int cannot hold is undefined, so it is saturated before it is
    // clamped: 3000000000 becomes the largest int and then 2.
    interp.emit(interp.proc->*slot, pdf::line_style(kx::saturate<int>(interp.stack[0])));
}

/// The string follows the numbers at these positions.
template <auto slot, size_t... position>
void with_string(pdf_interp_state &interp)
{
    // push_string keeps up to 256 bytes in the fixed buffer and makes an object of anything
    // longer, leaving string_len at 0. A string of 300 bytes is therefore found in obj. The text
    // need not end in a NUL, so its length goes along.
    const std::string_view text = interp.string_len > 0 ? std::string_view(interp.string, interp.string_len)
                                                        : pdf::string_of(interp.ctx, interp.obj.get());
    interp.emit(interp.proc->*slot, interp.stack[position]..., text.data(), static_cast<int>(text.size()));
}

template <void (*handler)(pdf_interp_state &, bool), bool stroke>
void for_stroke(pdf_interp_state &interp)
{
    handler(interp, stroke);
}

void set_dashes(pdf_interp_state &interp)
{
    // An array read inside a text object has been turned into a real object by run_operator before
    // this runs, so obj holds it in either case.
    interp.emit(interp.proc->op_d, interp.obj.get(), interp.stack[0]);
}

void save_state(pdf_interp_state &interp)
{
    interp.emit(interp.proc->op_q);
    // Counted only once op_q has returned. If it throws, the state does not count as saved, and
    // pdf_process_stream will not call op_Q for it at the end.
    ++interp.q_depth;
}

void restore_state(pdf_interp_state &interp)
{
    // A surplus Q is dropped, since it would otherwise restore a state that was saved outside this
    // stream, such as that of the page around a form.
    if (interp.q_depth == 0)
        return;
    interp.emit(interp.proc->op_Q);
    --interp.q_depth;
}

void begin_text(pdf_interp_state &interp)
{
    // Set before the slot is called, so that arrays are read by read_text_array even if op_BT
    // throws.
    interp.in_text = true;
    interp.emit(interp.proc->op_BT);
}

void end_text(pdf_interp_state &interp)
{
    interp.in_text = false;
    interp.emit(interp.proc->op_ET);
}

void set_render_mode(pdf_interp_state &interp)
{
    interp.emit(interp.proc->op_Tr, kx::saturate<int>(interp.stack[0]));
}

void show_array(pdf_interp_state &interp)
{
    // Reached for an array read outside a text object, or for a processor that does not take text
    // arrays; run_operator shows the others without building an object.
    interp.emit(interp.proc->op_TJ, interp.obj.get());
}

void begin_compatibility(pdf_interp_state &interp)
{
    // While the depth is not 0, pdf_process_keyword passes over unknown keywords in silence.
    ++interp.bx_depth;
    interp.emit(interp.proc->op_BX);
}

void end_compatibility(pdf_interp_state &interp)
{
    --interp.bx_depth;
    interp.emit(interp.proc->op_EX);
}

// clang-format off
constexpr std::pair<std::string_view, Handler> operators[] = {
    // Graphics state
    {"w", plain<&P::op_w>}, {"j", with_line_style<&P::op_j>}, {"J", with_line_style<&P::op_J>}, {"M", plain<&P::op_M>},
    {"d", set_dashes}, {"ri", with_name<&P::op_ri>}, {"i", plain<&P::op_i>}, {"gs", pdf_process_gs},
    {"q", save_state}, {"Q", restore_state}, {"cm", plain<&P::op_cm>},

    // Paths
    {"m", plain<&P::op_m>}, {"l", plain<&P::op_l>}, {"c", plain<&P::op_c>}, {"v", plain<&P::op_v>},
    {"y", plain<&P::op_y>}, {"h", plain<&P::op_h>}, {"re", plain<&P::op_re>},
    {"S", plain<&P::op_S>}, {"s", plain<&P::op_s>},
    {"F", plain<&P::op_F>}, {"f", plain<&P::op_f>}, {"f*", plain<&P::op_fstar>},
    {"B", plain<&P::op_B>}, {"B*", plain<&P::op_Bstar>}, {"b", plain<&P::op_b>}, {"b*", plain<&P::op_bstar>},
    {"n", plain<&P::op_n>}, {"W", plain<&P::op_W>}, {"W*", plain<&P::op_Wstar>},

    // Text
    {"BT", begin_text}, {"ET", end_text},
    {"Tc", plain<&P::op_Tc>}, {"Tw", plain<&P::op_Tw>}, {"Tz", plain<&P::op_Tz>}, {"TL", plain<&P::op_TL>},
    {"Tf", pdf_process_Tf}, {"Tr", set_render_mode}, {"Ts", plain<&P::op_Ts>},
    {"Td", plain<&P::op_Td>}, {"TD", plain<&P::op_TD>}, {"Tm", plain<&P::op_Tm>}, {"T*", plain<&P::op_Tstar>},
    {"TJ", show_array}, {"Tj", with_string<&P::op_Tj>},
    {"'", with_string<&P::op_squote>}, {"\"", with_string<&P::op_dquote, 0, 1>},
    {"d0", plain<&P::op_d0>}, {"d1", plain<&P::op_d1>},

    // Colour
    {"CS", for_stroke<pdf_process_CS, true>}, {"cs", for_stroke<pdf_process_CS, false>},
    {"SC", for_stroke<pdf_process_SC, true>}, {"sc", for_stroke<pdf_process_SC, false>},
    {"SCN", for_stroke<pdf_process_SC, true>}, {"scn", for_stroke<pdf_process_SC, false>},
    {"G", plain<&P::op_G>}, {"g", plain<&P::op_g>}, {"RG", plain<&P::op_RG>}, {"rg", plain<&P::op_rg>},
    {"K", plain<&P::op_K>}, {"k", plain<&P::op_k>},

    // Images, shadings and forms
    {"BI", pdf_process_BI}, {"sh", pdf_process_sh}, {"Do", pdf_process_Do},

    // Marked content and compatibility sections
    {"MP", with_name<&P::op_MP>}, {"DP", pdf_process_DP},
    {"BMC", pdf_process_BMC}, {"BDC", pdf_process_BDC}, {"EMC", pdf_process_EMC},
    {"BX", begin_compatibility}, {"EX", end_compatibility},
};
// clang-format on

/// The operators in a sparse hash table under their packed keywords, so that finding one takes no comparison of texts.
class OperatorIndex {
public:
    constexpr OperatorIndex()
    {
        // Being constexpr, this fills the table during compilation. For a new keyword place_of
        // answers a free entry, so the search used for lookup also serves for insertion.
        for (const auto &[keyword, handler] : operators)
            entries_[place_of(pack(keyword))] = {pack(keyword), handler};
    }

    /// Null for an unknown keyword.
    Handler find(std::string_view keyword) const { return entries_[place_of(pack(keyword))].handler; }

private:
    struct Entry {
        uint32_t key = 0; // 0 in a free entry.
        Handler handler = nullptr;
    };

    static constexpr size_t longest_keyword = 3;
    static constexpr int place_bits = 8;

    // Puts the bytes side by side, so that "BT" becomes 0x4254. Text that is empty or longer than
    // three bytes gives 0, the key of a free entry, and so finds a null handler. A longer operator
    // would need a wider key.
    static constexpr uint32_t pack(std::string_view keyword)
    {
        uint32_t key = 0;
        if (keyword.size() <= longest_keyword) {
            // The cast keeps a byte above 127 from being sign-extended over the bytes packed
            // before it.
            for (const char c : keyword)
                key = key << 8 | static_cast<uint8_t>(c);
        }
        return key;
    }

    /// The entry with this key, or else the free one where it would be.
    constexpr size_t place_of(uint32_t key) const
    {
        constexpr uint32_t golden_ratio = 0x9E3779B1;
        // The product wraps at 32 bits, and its top 8 bits choose one of 256 places: "w", with key
        // 119, starts at place 139. Collisions move on to the next place, wrapping at the end. The
        // search ends because the table is never full.
        size_t place = key * golden_ratio >> (32 - place_bits);
        while (entries_[place].key != key && entries_[place].key != 0)
            place = (place + 1) % entries_.size();
        return place;
    }

    std::array<Entry, 1 << place_bits> entries_{};
};

constexpr OperatorIndex operator_index;

} // namespace

void pdf_process_keyword(pdf_interp_state &interp, std::string_view keyword)
{
    // The error makes the token loop count it, discard the operands and go on with the next token.
    // The message prints keyword as a C string, hence the NUL that must follow it.
    if (const Handler handler = operator_index.find(keyword))
        handler(interp);
    else if (interp.bx_depth == 0)
        kx_throw(interp.ctx, KX_ERROR_SYNTAX, "unknown keyword: '%s'", keyword.data());
}
