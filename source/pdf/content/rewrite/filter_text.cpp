// The filter processor's text: its state, its position, and the removal of characters.
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/font/font_desc.h"
#include "pdf/content/rewrite/filter_processor.h"
#include "support/function_ref.h"

using namespace pdf;
using Slots = pdf_processor;
using State = pdf_filter_state;

namespace {

constexpr int first_array_capacity = 4;

/// Takes what is inherited to be the default.
pdf_text_state text_state_of(const State &state)
{
    // An unset scale comes out as 100 / 100 = 1 and a Tz of 50 as 0.5, since the text state takes
    // a factor where the filter state holds per cent. An unset font stays null, and both show
    // methods turn such text away before they make a TextSieve.
    return {
        .char_space = state.char_space.value_or(0),
        .word_space = state.word_space.value_or(0),
        .scale = state.scale.value_or(full_scale) / full_scale,
        .leading = state.leading.value_or(0),
        .font = state.font.font,
        .size = state.font.size,
        .render = state.render.value_or(0),
        .rise = state.rise.value_or(0),
    };
}

/// Sorts the characters of one operator, which has a font, into runs that stay and gaps that keep them in place.
class TextSieve {
public:
    using RunSink = kx::FunctionRef<void(std::string_view bytes)>;
    using GapSink = kx::FunctionRef<void(float adjustment)>;

    // Copies the pending state once, so a sieve serves a single operator. The caller must have
    // checked the font for null, because the walk dereferences its encoding.
    TextSieve(kx_context *ctx, pdf_filter_processor &proc, RunSink keep_run, GapSink leave_gap)
        : ctx_{ctx}, proc_{proc}, text_{text_state_of(proc.top().pending)}, keep_run_{keep_run}, leave_gap_{leave_gap}
    {
    }

    // Cuts the string at every removed character. With B removed from ABC, the sinks get the run
    // A, then the gap for B, then the run C.
    void pdf_filter_walk_string(std::string_view string)
    {
        const kx::Bytes bytes = kx::as_bytes(string);
        size_t run_start = 0;
        for (size_t next = 0; next < bytes.size();) {
            const size_t start = next;
            const auto [length, code, cid] =
                pdf::decode_cid(*text_.font->encoding, &bytes[start], bytes.data() + bytes.size());
            next += length;
            // Word spacing belongs to the one-byte code 32 alone, as PDF defines it. A two-byte
            // code of the same value gets none.
            const float word_space = code == ' ' && next == start + 1 ? text_.word_space : 0;
            if (pdf_filter_show_char(cid)) {
                // The run before the character goes out first, because keep() sends the adjustment
                // gathered so far ahead of it. Subtracting the advance earlier would put the gap
                // in front of that run.
                keep(string.substr(run_start, start - run_start));
                adjustment_ -= advance_of(cid, word_space);
                run_start = next;
            }
            // The position moves by the word space whether or not the character stays, since the
            // gap for a removed one includes it.
            if (word_space != 0)
                pdf_tos_move_by_space(&proc_.tos, &text_, word_space);
        }
        // What follows the last removed character. If none was removed, this is the whole string
        // in one run.
        keep(string.substr(run_start));
    }

    /// A number of a TJ array.
    void adjust(float adjustment)
    {
        // TJ subtracts its numbers from the position, hence the minus sign in the move: at size
        // 10, an adjustment of 200 moves back by 2 before horizontal scaling.
        adjustment_ += adjustment;
        pdf_tos_move_by_space(&proc_.tos, &text_, -adjustment * text_.size * per_mille);
    }

    /// Adjustments are multiplied by the font size, so without a size there is none that moves anything.
    void pdf_filter_send_adjustment()
    {
        // The exchange empties the sum, so a gap cannot go out twice.
        if (const float adjustment = std::exchange(adjustment_, 0.0F); adjustment != 0 && text_.size != 0)
            leave_gap_(adjustment);
    }

private:
    void keep(std::string_view run)
    {
        if (run.empty())
            return;
        // A gap waits until a run follows it, which lets neighbouring gaps add up to a single
        // number.
        pdf_filter_send_adjustment();
        keep_run_(run);
    }

    /// Offers a character to the text filter, and answers whether it is to be removed.
    bool pdf_filter_show_char(int cid)
    {
        // A character without a cid has no glyph or Unicode to offer the filter, so it is kept.
        if (cid < 0)
            kx_warn(ctx_, "cannot encode character");
        const TextCallbacks &callbacks = proc_.callbacks;
        if (cid < 0 || !callbacks.text_filter)
            return false;

        kx_matrix trm;
        pdf_tos_make_trm(ctx_, &proc_.tos, &text_, text_.font, cid, &trm);
        int values[PDF_CMAP_MAX_VALUES];
        const std::span unicode = look_up_unicode(*text_.font, cid, values);
        const bool is_removed = kx::call_slot(ctx_, callbacks.text_filter, ctx_, callbacks.opaque, unicode.data(),
                                              static_cast<int>(unicode.size()), trm, proc_.tos.char_bbox);
        // Comes after the callback, which must see the character at its own place. Removed
        // characters move the position too, because their gap does the same for the reader of the
        // output.
        pdf_tos_move_after_char(ctx_, &proc_.tos);
        return is_removed;
    }

    /// In the units of TJ, which applies the horizontal scale itself.
    float advance_of(int cid, float word_space) const
    {
        // TJ numbers are multiplied by the font size, so spacing is divided by it first. With 1000
        // glyph units, width 500, spacings of 1 and 2 and size 12 give 500 + 3 * 1000 / 12 = 750.
        // Size 0 would divide by zero, so it counts no spacing.
        pdf_font_desc *font = text_.font;
        const int width = font->wmode == 0 ? pdf_lookup_hmtx(ctx_, font, cid).w : pdf_lookup_vmtx(ctx_, font, cid).w;
        const float spacing = text_.size == 0 ? 0 : (text_.char_space + word_space) * glyph_units / text_.size;
        return static_cast<float>(width) + spacing;
    }

    kx_context *ctx_;
    pdf_filter_processor &proc_;
    pdf_text_state text_;
    RunSink keep_run_;
    GapSink leave_gap_;
    // The gap not yet sent, in TJ units: numbers from the array, less the advances of removed
    // characters.
    float adjustment_ = 0;
};

// Showing

/// Text in a font that the stream inherits cannot be taken apart, so a text filter lets none of it through.
void show_in_unknown_font(kx_context *ctx, const pdf_filter_processor &proc, auto slot, auto... operands)
{
    if (!proc.callbacks.text_filter)
        proc.send(ctx, slot, operands...);
}

void pdf_filter_show_string(kx_context *ctx, pdf_processor *base, const char *bytes, int length)
{
    pdf_filter_processor &proc = as_filter(base);
    // The chain needs the current font and spacing before the text that depends on them.
    pdf_filter_flush(ctx, proc, PDF_FILTER_FLUSH_ALL);
    if (!proc.top().pending.font.font)
        return show_in_unknown_font(ctx, proc, &Slots::op_Tj, bytes, length);

    const auto send_run = [&](std::string_view run) {
        proc.send(ctx, &Slots::op_Tj, run.data(), static_cast<int>(run.size()));
    };
    // Tj has no room for a number, so a gap becomes a TJ with one element: (A) Tj, [-500] TJ, (C)
    // Tj.
    const auto send_gap = [&](float adjustment) {
        const Obj array{ctx, pdf_new_array(ctx, proc.doc, 1)};
        pdf_array_push_real(ctx, array.get(), adjustment);
        proc.send(ctx, &Slots::op_TJ, array.get());
    };
    TextSieve sieve{ctx, proc, send_run, send_gap};
    sieve.pdf_filter_walk_string({bytes, static_cast<size_t>(length)});
    // Characters removed at the end have no run after them to bring their gap out. Without this
    // call, the next text shown would move up into their place.
    sieve.pdf_filter_send_adjustment();
}

void pdf_filter_show_text(kx_context *ctx, pdf_processor *base, pdf_obj *operand)
{
    // A TJ whose operand is a plain string is shown as a Tj.
    if (auto *string = resolve_as<pdf_obj_string>(ctx, operand))
        return pdf_filter_show_string(ctx, base, string->bytes(), kx::saturate<int>(string->length));
    pdf_filter_processor &proc = as_filter(base);
    pdf_filter_flush(ctx, proc, PDF_FILTER_FLUSH_ALL);
    if (!proc.top().pending.font.font)
        return show_in_unknown_font(ctx, proc, &Slots::op_TJ, operand);

    // Runs and gaps gather in one new array, and the operand is left unchanged. With B, 500 wide,
    // removed from [(A) -100 (B) 50 (C)], the numbers add up to -100 - 500 + 50 = -550, which
    // gives [(A) -550 (C)].
    const Obj kept{ctx, pdf_new_array(ctx, proc.doc, first_array_capacity)};
    const auto add_run = [&](std::string_view run) { pdf_array_push_string(ctx, kept.get(), run.data(), run.size()); };
    const auto add_gap = [&](float adjustment) { pdf_array_push_real(ctx, kept.get(), adjustment); };
    TextSieve sieve{ctx, proc, add_run, add_gap};
    for (pdf_obj *item : items(ctx, operand)) {
        if (pdf_is_string(ctx, item))
            sieve.pdf_filter_walk_string(string_of(ctx, item));
        else
            sieve.adjust(pdf_to_real(ctx, item));
    }
    sieve.pdf_filter_send_adjustment();
    // Empty if the operand had no text and its numbers came to zero.
    if (pdf_array_len(ctx, kept.get()) > 0)
        proc.send(ctx, &Slots::op_TJ, kept.get());
}

// Positioning

void move_line(kx_context *ctx, pdf_processor *proc, float tx, float ty)
{
    pdf_tos_translate(&as_filter(proc).tos, tx, ty);
    flush_and_pass_on<&Slots::op_Td, PDF_FILTER_FLUSH_ALL>(ctx, proc, tx, ty);
}

void move_line_and_set_leading(kx_context *ctx, pdf_processor *proc, float tx, float ty)
{
    pdf_tos_translate(&as_filter(proc).tos, tx, ty);
    flush_and_pass_on<&Slots::op_TD, PDF_FILTER_FLUSH_ALL>(ctx, proc, tx, ty);
    pdf_filter_gstate &level = as_filter(proc).top();
    // TD sets the leading as a side effect, so a ty of -14 makes it 14. The chain has just done
    // the same through its own TD, and with both records equal no TL is due.
    level.pending.leading = level.sent.leading = -ty;
}

void set_matrix(kx_context *ctx, pdf_processor *proc, float a, float b, float c, float d, float e, float f)
{
    // Tm replaces the position outright and depends on no pending parameter, so nothing is flushed
    // for it.
    pdf_tos_set_matrix(&as_filter(proc).tos, a, b, c, d, e, f);
    as_filter(proc).send(ctx, &Slots::op_Tm, a, b, c, d, e, f);
}

void next_line(kx_context *ctx, pdf_processor *proc)
{
    // The chain moves by the leading it has been given, so a pending TL has to reach it before the
    // T*. Here an inherited leading, whose value is unknown, counts as 0.
    pdf_tos_newline(&as_filter(proc).tos, as_filter(proc).top().pending.leading.value_or(0));
    flush_and_pass_on<&Slots::op_Tstar, PDF_FILTER_FLUSH_ALL>(ctx, proc);
}

void show_on_next_line(kx_context *ctx, pdf_processor *proc, const char *bytes, int length)
{
    // The ' operator is taken apart into T* and a Tj, because removal may split the string into
    // several operators.
    next_line(ctx, proc);
    pdf_filter_show_string(ctx, proc, bytes, length);
}

void show_with_spacing(kx_context *ctx, pdf_processor *proc, float word_space, float char_space, const char *bytes,
                       int length)
{
    // Both spacings are recorded before the line moves, so that the flush in next_line can send
    // them on as Tw and Tc. The chain gets no \" operator.
    State &pending = level_to_change(ctx, as_filter(proc)).pending;
    pending.word_space = word_space;
    pending.char_space = char_space;
    show_on_next_line(ctx, proc, bytes, length);
}

// Text objects and text state

void begin_text(kx_context *ctx, pdf_processor *proc)
{
    as_filter(proc).tos = {};
    flush_and_pass_on<&Slots::op_BT>(ctx, proc);
}

void end_text(kx_context *ctx, pdf_processor *base)
{
    flush_and_pass_on<&Slots::op_ET>(ctx, base);
    pdf_filter_processor &proc = as_filter(base);
    if (!proc.callbacks.after_text)
        return;
    // The pending matrix holds just the part not sent yet, so the two together give the full one.
    const kx_matrix ctm = kx_concat(proc.top().pending.ctm, proc.top().sent.ctm);
    // Sent after ET, as q is not allowed inside a text object. The pair confines to itself any
    // state that the callback changes in the chain.
    proc.send(ctx, &Slots::op_q);
    kx::call_slot(ctx, proc.callbacks.after_text, ctx, proc.callbacks.opaque, proc.doc, proc.chain, ctm);
    proc.send(ctx, &Slots::op_Q);
}

template <auto parameter, class Value>
void set_parameter(kx_context *ctx, pdf_processor *proc, Value value)
{
    pdf_filter_flush(ctx, as_filter(proc), PDF_FILTER_FLUSH_NONE);
    // Only recorded: flush_text_state sends it on later. Of several Tc in a row, the last one
    // remains.
    as_filter(proc).top().pending.*parameter = value;
}

void flush_font(kx_context *ctx, pdf_filter_processor &proc)
{
    const FontChoice &pending = proc.top().pending.font;
    FontChoice &sent = proc.top().sent.font;
    // The name is not compared, so choosing the same font and size under another name sends no Tf.
    if (pending.font == sent.font && pending.size == sent.size)
        return;
    proc.send(ctx, &Slots::op_Tf, pdf_to_name(ctx, pending.name), pending.font, pending.size);
    assign(ctx, sent, pending);
}

void set_font(kx_context *ctx, pdf_processor *base, const char *name, pdf_font_desc *font, float size)
{
    pdf_filter_processor &proc = as_filter(base);
    pdf_filter_flush(ctx, proc, PDF_FILTER_FLUSH_NONE);
    // A null name becomes an empty one. The local reference lasts until the end of the call, while
    // assign takes one of its own for the record.
    const Obj font_name = new_name(ctx, name ? name : "");
    assign(ctx, proc.top().pending.font, {font_name.get(), font, size});
    if (proc.in_extgstate) // The font has no name by which a Tf could select it later.
        flush_font(ctx, proc);
    else
        use_resource(ctx, proc, PDF_NAME(Font), name);
}

} // namespace

void pdf::flush_text_state(kx_context *ctx, pdf_filter_processor &proc)
{
    flush_parameter(ctx, proc, &State::char_space, &Slots::op_Tc);
    flush_parameter(ctx, proc, &State::word_space, &Slots::op_Tw);
    flush_parameter(ctx, proc, &State::scale, &Slots::op_Tz);
    flush_parameter(ctx, proc, &State::leading, &Slots::op_TL);
    // The font goes its own way because its record holds references and its operator takes a name
    // besides the value.
    flush_font(ctx, proc);
    flush_parameter(ctx, proc, &State::render, &Slots::op_Tr);
    flush_parameter(ctx, proc, &State::rise, &Slots::op_Ts);
}

void pdf::set_filter_text_slots(pdf_processor &proc)
{
    proc.op_BT = begin_text;
    proc.op_ET = end_text;

    proc.op_Tc = set_parameter<&State::char_space>;
    proc.op_Tw = set_parameter<&State::word_space>;
    proc.op_Tz = set_parameter<&State::scale>;
    proc.op_TL = set_parameter<&State::leading>;
    proc.op_Tr = set_parameter<&State::render>;
    proc.op_Ts = set_parameter<&State::rise>;
    proc.op_Tf = set_font;

    proc.op_Td = move_line;
    proc.op_TD = move_line_and_set_leading;
    proc.op_Tm = set_matrix;
    proc.op_Tstar = next_line;

    proc.op_TJ = pdf_filter_show_text;
    proc.op_Tj = pdf_filter_show_string;
    proc.op_squote = show_on_next_line;
    proc.op_dquote = show_with_spacing;
}
