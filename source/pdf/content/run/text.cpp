// The text operators (ISO 32000-1, 9.3 and 9.4). Characters gather in a kx_text, which is painted when the text object
// ends or the state changes.
#include "graphics/text/text.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/font/font_desc.h"
#include "pdf/content/interpret/text_array.h"
#include "pdf/content/run/painting.h"
#include "runtime/error.h"

#include <cstring>

using pdf::Side;

namespace {

// Stands in for the glyph of a text item that only carries a further Unicode value.
constexpr int no_glyph = -1;
constexpr int invisible_mode = 3;
constexpr int glyphs_per_abort_check = 1024;

/// ISO 32000-1, Table 106.
struct RenderMode {
    bool fill, stroke, clip;

    // Mode 6 fills, strokes and clips, 7 only clips, and 3 does none of them. A number outside 0
    // to 7 also gives none, so such text is neither painted nor added to the clip.
    explicit RenderMode(int mode)
        : fill{mode == 0 || mode == 2 || mode == 4 || mode == 6},
          stroke{mode == 1 || mode == 2 || mode == 5 || mode == 6}, clip{mode >= 4 && mode <= 7}
    {
    }
};

// Lets pdf::paint_shape treat a run of text like other shapes: it says how the text is measured,
// painted and clipped to. The text is borrowed, so the caller has to hold it for as long as the
// shape lives, as pdf_flush_text does with its Ref.
class TextShape : public pdf::PlacedShape<TextShape> {
public:
    TextShape(kx_context *ctx, pdf_run_processor &proc, const kx_text *text, bool stroked)
        : PlacedShape{ctx, proc, stroked}, text_{text}
    {
    }

    kx_rect measure() const
    {
        // The box is taken to device space first and then widened by what the pen adds around the
        // glyphs.
        return kx_adjust_rect_for_stroke(ctx_, kx_transform_rect(pdf::text_bbox(ctx_, *text_), ctm_), pen_, ctm_);
    }

    void paint(Side side, const pdf_material &m) const
    {
        if (side == Side::fill)
            kx_fill_text(ctx_, dev_, text_, ctm_, m.colorspace, m.v, m.alpha, &m.color_params);
        else
            kx_stroke_text(ctx_, dev_, text_, pen_, ctm_, m.colorspace, m.v, m.alpha, &m.color_params);
    }

    void clip(Side side)
    {
        if (side == Side::fill)
            kx_clip_text(ctx_, dev_, text_, ctm_, bounds());
        else
            kx_clip_stroke_text(ctx_, dev_, text_, pen_, ctm_, bounds());
    }

private:
    const kx_text *text_;
};

void add_glyph(kx_context *ctx, kx_text *text, kx_font *font, const kx_matrix &trm, int gid, int ucs, int wmode)
{
    kx_show_glyph(ctx, text, font, trm, gid, ucs, wmode, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
}

// `shift` applies after each glyph's own matrix and leads from the space of `text` to that of
// `to`.
void add_glyphs(kx_context *ctx, kx_text *to, const kx_text &text, kx_matrix shift)
{
    pdf::for_each_glyph(text, [&](const kx_text_span &span, const kx_text_item &item, kx_matrix trm) {
        add_glyph(ctx, to, span.font, kx_concat(trm, shift), item.gid, item.ucs, span.wmode);
    });
}

/// Gives the clip a text of its own in place of the flushed text that it held.
void own_clip_text(kx_context *ctx, pdf::StreamState &stream)
{
    // Takes over the reference that the stream held, so the flushed text is let go on every way
    // out, even if copying it throws.
    const kx::Ref<kx_text> flushed{ctx, std::exchange(stream.clip_text, nullptr)};
    // Cleared together with the pointer and before anything that may throw, so the flag is not
    // left set for a text that is gone.
    stream.clip_text_is_flushed_text = false;
    stream.clip_text = kx_new_text(ctx);
    add_glyphs(ctx, stream.clip_text, *flushed, kx_identity);
}

void add_to_clip(kx_context *ctx, pdf::StreamState &stream, const kx_text &text, kx_matrix ctm, kx_rect bounds)
{
    // A text object flushed once, the common case, clips by the very text that it was painted with, so that a device
    // that reads the text (text extraction) can tell the clip's glyphs from new ones.
    if (!stream.clip_text) {
        // A further reference, not a copy: the clip and the painted text are the same object, so
        // nothing may be appended to it from now on.
        stream.clip_text = kx_keep_text(ctx, &text);
        stream.clip_text_is_flushed_text = true;
        stream.clip_text_ctm = ctm;
        stream.clip_text_bounds = bounds;
        return;
    }
    if (stream.clip_text_is_flushed_text)
        own_clip_text(ctx, stream);
    // A text object ought not to contain cm, but some do.
    const bool has_moved = std::memcmp(&ctm, &stream.clip_text_ctm, sizeof ctm) != 0;
    // All glyphs of the clip are kept in the space of the first flush. If that had a scale of 2
    // and the matrix is now a scale of 4, the shift is a scale of 2: a glyph at x = 5 is stored at
    // 10, which the clip's matrix takes to 20, just where it was painted.
    const kx_matrix shift = has_moved ? kx_concat(ctm, kx_invert_matrix(stream.clip_text_ctm)) : kx_identity;
    add_glyphs(ctx, stream.clip_text, text, shift);
    // The bounds are in device space already, so they join without the shift.
    stream.clip_text_bounds = kx_union_rect(stream.clip_text_bounds, bounds);
}

/// A Type 3 glyph that depends on the graphics state, or is part of another one, cannot be replayed from its recording.
bool needs_direct_rendering(kx_context *ctx, const pdf_run_processor &proc, kx_font *font, int gid)
{
    // Fonts of other types end the test at once. Inside a glyph procedure the answer is yes
    // without asking whether the glyph could be cached.
    return font->type3 && (proc.nested_depth > 0 || !kx_glyph_cacheable(ctx, font, gid));
}

/// The glyph still joins the text, invisibly, for the sake of extraction.
void render_directly(kx_context *ctx, pdf_run_processor &proc, kx_font *font, int gid, kx_matrix trm)
{
    // The glyphs gathered so far must reach the device before this one to keep the painting order.
    // It also comes before `state` is bound, since painting may move the states.
    pdf_flush_text(ctx, proc);
    // Starts a text in the invisible mode, to which pdf_show_char then adds this glyph. The next
    // ordinary glyph finds that the mode differs from its own, if that is a visible one, and
    // flushes it.
    pdf_tos_reset(ctx, &proc.stream.tos, invisible_mode);
    pdf_gstate &state = proc.top();
    if (proc.hidden == 0 && state.text.render != invisible_mode) {
        kx_render_t3_glyph_direct(ctx, proc.dev, font, gid, kx_concat(trm, state.ctm), &state, proc.nested_depth,
                                  proc.default_cs);
    }
}

// Places one character, makes sure that the gathered text suits it, adds it and moves on. `state`
// must have a font, which state_for_showing sees to, and must not be a reference into the stack,
// which flushing may move.
void pdf_show_char(kx_context *ctx, pdf_run_processor &proc, const pdf_text_state &state, int cid)
{
    pdf_text_object_state &tos = proc.stream.tos;
    pdf_font_desc &font = *state.font;
    kx_matrix trm;
    int gid = pdf_tos_place_char(ctx, &tos, &state, &font, cid, &trm);

    if (needs_direct_rendering(ctx, proc, font.font, gid)) {
        render_directly(ctx, proc, font.font, gid, trm);
    } else if (!tos.text || tos.text_mode != state.render) {
        pdf_flush_text(ctx, proc);
        pdf_tos_reset(ctx, &tos, state.render);
    }

    int values[PDF_CMAP_MAX_VALUES];
    // One character may stand for several Unicode values, as an ffi ligature does for three. The
    // first item takes the glyph and the others no_glyph, all at the same place, so it is painted
    // once while extraction gets every letter.
    for (const int ucs : pdf::look_up_unicode(font, cid, values))
        add_glyph(ctx, tos.text, font.font, trm, std::exchange(gid, no_glyph), ucs, font.wmode);
    pdf_tos_move_after_char(ctx, &tos);
}

void pdf_show_string(kx_context *ctx, pdf_run_processor &proc, const pdf_text_state &state, std::string_view bytes)
{
    const pdf_font_desc &font = *state.font;
    // The table of one-byte codes holds only for the encoding that it was made from, so it is
    // passed over once the font has another.
    const bool knows_bytes = font.one_byte_cids_of && font.one_byte_cids_of == font.encoding;
    const auto *next = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = next + bytes.size();
    kx::AbortCheck abort_check{glyphs_per_abort_check}; // A string may hold millions of glyphs.
    while (next < end) {
        abort_check.step(ctx);
        unsigned code = *next;
        int length = 1;
        int cid = knows_bytes ? font.one_byte_cids[code] : pdf::longer_code;
        // Reached when there is no usable table and also when the table says that this byte begins
        // a longer code.
        if (cid == pdf::longer_code) {
            const pdf::DecodedCode decoded = pdf::decode_cid(*font.encoding, next, end);
            code = decoded.code;
            length = decoded.length;
            cid = decoded.cid;
        }
        next += length;
        pdf_show_char(ctx, proc, state, cid);
        // Word spacing belongs to the single-byte code 32 only. A two-byte code 0x0020 has the
        // same value but a length of 2, and gets none.
        if (code == ' ' && length == 1)
            pdf_tos_move_by_space(&proc.stream.tos, &state, state.word_space);
    }
}

/// A copy, since flushing may move the states.
std::optional<pdf_text_state> state_for_showing(kx_context *ctx, pdf_run_processor &proc)
{
    if (proc.top().text.font)
        return proc.top().text;
    // The callers show nothing in this case, so the code that places glyphs can count on a font.
    kx_warn(ctx, "cannot draw text since font and size not set");
    return std::nullopt;
}

void pdf_show_text(kx_context *ctx, pdf_run_processor &proc, pdf_obj *operand)
{
    const auto state = state_for_showing(ctx, proc);
    if (!state)
        return;
    // The operand may be a lone string as well as an array, so it is tried as a string before its
    // items are gone through.
    pdf_show_string(ctx, proc, *state, pdf::string_of(ctx, operand));
    for (pdf_obj *item : pdf::items(ctx, operand)) {
        if (auto *string = pdf::resolve_as<pdf_obj_string>(ctx, item))
            pdf_show_string(ctx, proc, *state, string->text());
        else
            pdf_tos_move_by_space(&proc.stream.tos, &*state, -pdf_to_real(ctx, item) * state->size * pdf::per_mille);
    }
}

void show_text_items(kx_context *ctx, pdf_run_processor &proc, const pdf::TextArray *array)
{
    const auto state = state_for_showing(ctx, proc);
    if (!state)
        return;
    for (const pdf::TextArrayItem &item : array->items) {
        if (item.kind == pdf::TextArrayItem::is_string)
            pdf_show_string(ctx, proc, *state, array->text(item));
        else
            pdf_tos_move_by_space(&proc.stream.tos, &*state,
                                  -pdf::TextArray::number(item) * state->size * pdf::per_mille);
    }
}

void show_bytes(kx_context *ctx, pdf_run_processor &proc, const char *bytes, int length)
{
    if (const auto state = state_for_showing(ctx, proc))
        pdf_show_string(ctx, proc, *state, {bytes, static_cast<size_t>(length)});
}

void next_line(kx_context *, pdf_run_processor &proc)
{
    pdf_tos_newline(&proc.stream.tos, proc.top().text.leading);
}

void show_on_next_line(kx_context *ctx, pdf_run_processor &proc, const char *bytes, int length)
{
    next_line(ctx, proc);
    show_bytes(ctx, proc, bytes, length);
}

void show_with_spacing(kx_context *ctx, pdf_run_processor &proc, float word_space, float char_space, const char *bytes,
                       int length)
{
    // Both are set before show_bytes takes its copy of the text state, so they hold for this
    // string already. They stay in force afterwards, as after Tw and Tc.
    proc.top().text.word_space = word_space;
    proc.top().text.char_space = char_space;
    show_on_next_line(ctx, proc, bytes, length);
}

void begin_text_object(kx_context *, pdf_run_processor &proc)
{
    proc.stream.tos.tm = proc.stream.tos.tlm = kx_identity;
}

template <auto parameter, class Value>
void parameter_slot(kx_context *ctx, pdf_processor *proc, Value value)
{
    auto &run = static_cast<pdf_run_processor &>(*proc);
    // This function is itself the slot and does not go through run_slot, so it has to unshare the
    // state. No flush is needed: glyphs already gathered carry their own matrix and font, and
    // pdf_show_char notices a new rendering mode.
    pdf::unshare_state(ctx, run);
    run.top().text.*parameter = value;
}

void set_scale(kx_context *, pdf_run_processor &proc, float percent)
{
    // The operand is a percentage: 50 is kept as 0.5.
    proc.top().text.scale = percent / 100;
}

void set_font(kx_context *ctx, pdf_run_processor &proc, const char *, pdf_font_desc *font, float size)
{
    // The new reference is taken before the old one is replaced, so selecting the current font
    // again cannot free it in between.
    kx::replace_ref(ctx, proc.top().text.font, pdf_keep_font(ctx, font));
    proc.top().text.size = size;
}

void move_line(kx_context *, pdf_run_processor &proc, float tx, float ty)
{
    pdf_tos_translate(&proc.stream.tos, tx, ty);
}

void move_line_and_set_leading(kx_context *ctx, pdf_run_processor &proc, float tx, float ty)
{
    // "0 -14 TD" moves down by 14 and sets a leading of 14, so that a following T* goes down as
    // far again.
    proc.top().text.leading = -ty;
    move_line(ctx, proc, tx, ty);
}

void set_matrix(kx_context *, pdf_run_processor &proc, float a, float b, float c, float d, float e, float f)
{
    pdf_tos_set_matrix(&proc.stream.tos, a, b, c, d, e, f);
}

} // namespace

void pdf_flush_text(kx_context *ctx, pdf_run_processor &proc)
{
    // Takes the text away from the text object, so that it is painted once and is released even if
    // painting throws.
    const kx::Ref text{ctx, pdf_tos_get_text(ctx, &proc.stream.tos)};
    if (!text || !text->head)
        return;
    // A device may hold its own copy of every glyph, as text extraction does, while the text is still held here.
    kx::fit_text(ctx, *text);
    // A copy, because painting with a pattern may run nested content that makes the stack of
    // states grow.
    const kx_matrix ctm = proc.top().ctm;
    // The device is still told of invisible text, which extraction may want.
    if (proc.stream.tos.text_mode == invisible_mode)
        return kx_ignore_text(ctx, proc.dev, text.get(), ctm);

    // The mode is the one that the text was gathered in. The current state may hold another by
    // now, since Tr does not flush.
    const RenderMode mode{proc.stream.tos.text_mode};
    const bool is_visible = proc.hidden == 0;
    TextShape shape{ctx, proc, text.get(), is_visible && mode.stroke};
    if (is_visible)
        pdf::paint_shape(ctx, proc, shape, mode.fill, mode.stroke);
    // Stands outside the test for visibility: hidden text still narrows the clip for what comes
    // after the text object. Here it is only gathered; end_text_object applies it.
    if (mode.clip)
        add_to_clip(ctx, proc.stream, *text, ctm, shape.bounds());
}

void pdf::end_text_object(kx_context *ctx, pdf_run_processor &proc)
{
    // Comes first because this flush may add the last glyphs to the clip.
    pdf_flush_text(ctx, proc);
    // Emptied as it is read, so a second call, such as the one at the end of the stream after an
    // ET, does not clip again.
    if (const kx::Ref text{ctx, std::exchange(proc.stream.clip_text, nullptr)}) {
        // A flushed text was fitted as it went to the device, which may hold it.
        if (!std::exchange(proc.stream.clip_text_is_flushed_text, false))
            kx::fit_text(ctx, *text);
        kx_clip_text(ctx, proc.dev, text.get(), proc.stream.clip_text_ctm, proc.stream.clip_text_bounds);
        // Counted only once the device has taken the clip. pop_state pops as many clips as this
        // depth exceeds that of the state below, so the two must agree.
        ++proc.top().clip_depth;
    }
}

bool pdf::takes_text_arrays(const pdf_processor &proc)
{
    // True only while TJ is still the function set here. With another in its place,
    // show_text_array would bypass it.
    return proc.op_TJ == run_slot<pdf_show_text, pdf_obj *>;
}

void pdf::show_text_array(kx_context *ctx, pdf_processor *proc, const TextArray &array)
{
    // Goes through run_slot to get what an operator gets: a state of its own to change, and any
    // held failure thrown at the end.
    run_slot<show_text_items>(ctx, proc, &array);
}

void pdf::set_text_slots(pdf_run_processor &proc)
{
    // Except for the parameter slots, these go through run_slot, which is why the functions above
    // may write to the current state without unsharing it themselves.
    proc.op_BT = run_slot<begin_text_object>;
    proc.op_ET = run_slot<end_text_object>;

    proc.op_Tc = parameter_slot<&pdf_text_state::char_space>;
    proc.op_Tw = parameter_slot<&pdf_text_state::word_space>;
    proc.op_TL = parameter_slot<&pdf_text_state::leading>;
    proc.op_Tr = parameter_slot<&pdf_text_state::render>;
    proc.op_Ts = parameter_slot<&pdf_text_state::rise>;
    proc.op_Tz = run_slot<set_scale>;
    proc.op_Tf = run_slot<set_font>;

    proc.op_Td = run_slot<move_line>;
    proc.op_TD = run_slot<move_line_and_set_leading>;
    proc.op_Tm = run_slot<set_matrix>;
    proc.op_Tstar = run_slot<next_line>;

    proc.op_TJ = run_slot<pdf_show_text>;
    proc.op_Tj = run_slot<show_bytes>;
    proc.op_squote = run_slot<show_on_next_line>;
    proc.op_dquote = run_slot<show_with_spacing>;
}
