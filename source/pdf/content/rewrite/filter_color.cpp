// The filter processor's colours.
#include "pdf/content/rewrite/filter_processor.h"

using namespace pdf;
using Slots = pdf_processor;

namespace {

/// Filling or stroking: its part of the state, and its operators.
struct Side {
    // A pointer to member, so that the same code can reach this side's paint in both the pending
    // and the sent state.
    Paint pdf_filter_state::*paint;
    decltype(&Slots::op_cs) space;
    decltype(&Slots::op_sc_color) color;
    decltype(&Slots::op_sc_pattern) pattern;
    decltype(&Slots::op_sc_shade) shade;
    decltype(&Slots::op_g) gray;
    decltype(&Slots::op_rg) rgb;
    decltype(&Slots::op_k) cmyk;
};

// These two are constants with static storage, so they can be template arguments. Each slot
// function is thus compiled once for each side. Lower-case operators fill and upper-case ones
// stroke.
constexpr Side filling{&pdf_filter_state::fill, &Slots::op_cs, &Slots::op_sc_color, &Slots::op_sc_pattern,
                       &Slots::op_sc_shade,     &Slots::op_g,  &Slots::op_rg,       &Slots::op_k};
constexpr Side stroking{&pdf_filter_state::stroke, &Slots::op_CS, &Slots::op_SC_color, &Slots::op_SC_pattern,
                        &Slots::op_SC_shade,       &Slots::op_G,  &Slots::op_RG,       &Slots::op_K};

/// A paint in the device space of 1, 3 or 4 components, without a colour yet.
Paint device_paint(kx_context *ctx, int n)
{
    // Any count other than 1 or 3 gives CMYK, so a caller with an arbitrary count must check the
    // result, as is_device_color does.
    if (n == 1)
        return {.cs_name = PDF_NAME(DeviceGray), .cs = kx_device_gray(ctx)};
    if (n == 3)
        return {.cs_name = PDF_NAME(DeviceRGB), .cs = kx_device_rgb(ctx)};
    return {.cs_name = PDF_NAME(DeviceCMYK), .cs = kx_device_cmyk(ctx)};
}

/// The same space with a plain colour.
Paint with_color(const Paint &space, int n, const float *values)
{
    // Pattern, shade and `sc_name` are left out, so a plain colour ends the use of a pattern.
    // `cs_is_new` is kept, because a space that was selected but not yet sent is still due.
    Paint paint{.cs_name = space.cs_name, .cs = space.cs, .cs_is_new = space.cs_is_new, .has_color = true};
    paint.n = std::clamp<int>(n, 0, KX_MAX_COLORS);
    // With a count of 0 nothing is read, so `values` may then be null, as it is for a shading.
    std::copy_n(values, paint.n, paint.values.begin());
    return paint;
}

// Flushing

bool is_device_color(kx_context *ctx, const Paint &paint)
{
    // The count must fit the space, which rules out a space still without a colour. A space of 2
    // components is compared with DeviceCMYK, differs from it, and is rightly refused.
    return paint.cs && !paint.sc_name && paint.n == paint.cs->n && paint.cs == device_paint(ctx, paint.n).cs;
}

// Whole arrays can be compared because with_color starts from a fresh paint, so entries past `n`
// are alike.
bool have_same_color(kx_context *ctx, const Paint &a, const Paint &b)
{
    return a.has_color == b.has_color && a.n == b.n && a.values == b.values &&
           pdf_objcmp(ctx, a.sc_name, b.sc_name) == 0;
}

// Expects a paint that passed is_device_color, so the last branch has 4 components. These
// operators set space and colour together, and no cs is needed.
void send_device_color(kx_context *ctx, const pdf_filter_processor &proc, const Side &side, const Paint &paint)
{
    const auto &v = paint.values;
    if (paint.n == 1)
        proc.send(ctx, side.gray, v[0]);
    else if (paint.n == 3)
        proc.send(ctx, side.rgb, v[0], v[1], v[2]);
    else
        proc.send(ctx, side.cmyk, v[0], v[1], v[2], v[3]);
}

// Sends nothing for a space without a colour, which leaves the chain with the initial colour that
// the space operator set.
void send_color(kx_context *ctx, const pdf_filter_processor &proc, const Side &side, const Paint &paint)
{
    if (paint.pattern)
        proc.send(ctx, side.pattern, pdf_to_name(ctx, paint.sc_name), paint.pattern, paint.n, paint.values.data());
    else if (paint.shade)
        proc.send(ctx, side.shade, pdf_to_name(ctx, paint.sc_name), paint.shade);
    else if (paint.has_color)
        proc.send(ctx, side.color, paint.n, paint.values.data());
}

// Brings the chain's paint for one side up to the pending one and notes in `sent` what it now has.
// Nothing goes out if they already agree.
void flush_paint(kx_context *ctx, pdf_filter_processor &proc, const Side &side)
{
    Paint &pending = proc.top().pending.*side.paint;
    Paint &sent = proc.top().sent.*side.paint;
    // Cleared as it is read, so that one selection of a space is sent at most once from this
    // level.
    const bool cs_is_new = std::exchange(pending.cs_is_new, false);
    const bool is_same_color = have_same_color(ctx, pending, sent);

    // The short operators also replace a longer form: a device RGB space selected with cs and then
    // 1 0 0 sc comes out as 1 0 0 rg.
    if (is_device_color(ctx, pending)) {
        if (is_same_color && pending.cs == sent.cs)
            return;
        send_device_color(ctx, proc, side, pending);
        // The operator has set the space under its device name, whatever name the content used.
        // Noting that name makes a later use of the content's own name send the space again.
        assign(ctx, sent, with_color(device_paint(ctx, pending.n), pending.n, pending.values.data()));
        return;
    }

    // Selecting a space resets the colour, so it must be sent even if the name is unchanged. After
    // /CS0 cs 0.5 sc and a fill, another /CS0 cs goes back to the initial colour.
    const bool needs_space = cs_is_new || pdf_objcmp(ctx, pending.cs_name, sent.cs_name) != 0;
    if (needs_space)
        proc.send(ctx, side.space, pdf_to_name(ctx, pending.cs_name), pending.cs);
    // A space just sent has reset the chain's colour, so the colour follows even if it equals the
    // last one sent.
    if (needs_space || !is_same_color) {
        send_color(ctx, proc, side, pending);
        assign(ctx, sent, pending);
    }
}

// Slots

template <const Side &side>
Paint &paint_to_change(kx_context *ctx, pdf_processor *proc)
{
    return level_to_change(ctx, as_filter(proc)).pending.*side.paint;
}

template <const Side &side>
void select_space(kx_context *ctx, pdf_processor *proc, const char *name, kx_colorspace *cs)
{
    // The resource is entered at once, even if nothing is drawn with the space later. A device
    // name usually has no entry, and then nothing is copied.
    use_resource(ctx, as_filter(proc), PDF_NAME(ColorSpace), name);
    const Obj cs_name = new_name(ctx, name);
    // The new paint has no colour, so one from the previous space can't leak into this one.
    assign(ctx, paint_to_change<side>(ctx, proc), {.cs_name = cs_name.get(), .cs = cs, .cs_is_new = true});
}

template <const Side &side>
void select_color(kx_context *ctx, pdf_processor *proc, int n, const float *values)
{
    Paint &paint = paint_to_change<side>(ctx, proc);
    assign(ctx, paint, with_color(paint, n, values));
}

template <const Side &side, class... Values>
void select_device_color(kx_context *ctx, pdf_processor *proc, Values... values)
{
    constexpr int n = sizeof...(values);
    // The number of operands picks the space: one is gray, three are RGB, four are CMYK. The
    // temporary array lasts until the end of the statement, and with_color has copied it by then.
    assign(ctx, paint_to_change<side>(ctx, proc), with_color(device_paint(ctx, n), n, std::array{values...}.data()));
}

/// Selects a tiling pattern with its colour, or a shading pattern.
template <const Side &side>
void select_named(kx_context *ctx, pdf_processor *proc, const char *name, pdf_pattern *pattern, kx_shade *shade, int n,
                  const float *values)
{
    use_resource(ctx, as_filter(proc), PDF_NAME(Pattern), name);
    const Obj sc_name = new_name(ctx, name);
    Paint &paint = paint_to_change<side>(ctx, proc);
    // The space stays that of the current paint. The values are the colour for a pattern that has
    // none of its own.
    Paint named = with_color(paint, n, values);
    named.sc_name = sc_name.get();
    named.pattern = pattern;
    named.shade = shade;
    assign(ctx, paint, named);
}

template <const Side &side>
void select_pattern(kx_context *ctx, pdf_processor *proc, const char *name, pdf_pattern *pattern, int n,
                    const float *values)
{
    select_named<side>(ctx, proc, name, pattern, nullptr, n, values);
}

template <const Side &side>
void select_shade(kx_context *ctx, pdf_processor *proc, const char *name, kx_shade *shade)
{
    select_named<side>(ctx, proc, name, nullptr, shade, 0, nullptr);
}

template <const Side &side>
void set_slots(pdf_processor &proc)
{
    proc.*side.space = select_space<side>;
    proc.*side.color = select_color<side>;
    proc.*side.pattern = select_pattern<side>;
    proc.*side.shade = select_shade<side>;
    // The type of each slot decides how many operands this template takes: one here, then three
    // and four.
    proc.*side.gray = select_device_color<side>;
    proc.*side.rgb = select_device_color<side>;
    proc.*side.cmyk = select_device_color<side>;
}

} // namespace

void pdf::flush_fill(kx_context *ctx, pdf_filter_processor &proc)
{
    flush_paint(ctx, proc, filling);
}

void pdf::flush_stroke(kx_context *ctx, pdf_filter_processor &proc)
{
    flush_paint(ctx, proc, stroking);
}

void pdf::set_filter_color_slots(pdf_processor &proc)
{
    set_slots<filling>(proc);
    set_slots<stroking>(proc);
}
