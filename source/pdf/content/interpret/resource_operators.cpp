// The operators that load a resource for the processor, and those that follow optional content.
#include "document/progress.h"
#include "graphics/refs.h"
#include "kelvo/pdf/font.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/pdf/stream.h"
#include "pdf/content/font/font_desc.h"
#include "pdf/content/interpret/interp_state.h"
#include "pdf/content/interpret/interpreter.h"
#include "pdf/file/document.h"
#include "pdf/file/layers/layers.h"

using namespace std::string_view_literals;

namespace {

// Errors go only to the record given for this very stream; a nested run without one counts nothing
// here.
void count_error(const pdf_interp_state &interp)
{
    if (interp.prog)
        kx::add_to_count(interp.prog->errors);
}

/// A font that cannot be loaded costs only its own looks: its text still draws, in the last-resort font.
kx::Ref<pdf_font_desc> pdf_try_load_font(const pdf_interp_state &interp, pdf_obj *dict)
{
    kx_context *ctx = interp.ctx;
    pdf_font_desc *font = nullptr;
    // If loading throws, font is still null, which is what selects the last-resort font at the
    // end. Data that has not arrived is no error: it is either tolerated and counted as
    // incomplete, or thrown on to the caller.
    if (const auto failure = kx::contain(ctx, [&] { font = pdf_load_font(ctx, interp.doc, interp.rdb, dict, 0); })) {
        if (failure.code() == KX_ERROR_NOT_YET) {
            if (!interp.tolerate_incomplete())
                failure.rethrow();
        } else {
            kx_warn(ctx, "cannot load font: %s", failure.message());
            count_error(interp);
        }
    } else if (font->has_stand_in_face) {
        // The font did load and is used, but with a substitute face, so the page does not look as
        // intended and the error count says so.
        count_error(interp);
    }
    return {ctx, font ? font : pdf_load_hail_mary_font(ctx, interp.doc)};
}

/// A resource that cannot be used costs only itself, and counts among the page's errors.
constexpr const char *leaving_out = "ignoring %s that cannot be used: %s";

/// Image data may contain "EI" by chance, but rarely with the start of another token behind it.
void skip_past_end_of_image(kx_context *ctx, kx_stream *stream)
{
    // After "EI" the next byte decides: a newline, a space, "<", "/" or the end of the data
    // finishes the image, while in "EIx" the search goes on. That byte is only peeked at, so the
    // lexer still gets it. Running out of data without a match is a syntax error.
    for (int previous = 0, c = 0; c != EOF; previous = c) {
        c = kx_stream_read_byte(ctx, stream);
        if (previous != 'E' || c != 'I')
            continue;
        const int next = kx_stream_peek_byte(ctx, stream);
        if (next == EOF || next <= ' ' || next == '<' || next == '/')
            return;
    }
    kx_throw(ctx, KX_ERROR_SYNTAX, "syntax error after inline image");
}

kx::Ref<kx_image> pdf_parse_inline_image(const pdf_interp_state &interp)
{
    kx_context *ctx = interp.ctx;
    kx_stream *stream = interp.stream;
    const pdf::Obj dict{ctx, pdf_parse_dict(ctx, interp.doc, stream, interp.buf)};
    // One white-space byte separates the dictionary from the data, and a CR LF pair counts as one;
    // its LF must not be taken for image data.
    if (kx_stream_read_byte(ctx, stream) == '\r' && kx_stream_peek_byte(ctx, stream) == '\n')
        kx_stream_read_byte(ctx, stream);
    kx_image *image = nullptr;
    const auto load = [&] { image = pdf_load_inline_image(ctx, interp.doc, interp.rdb, dict.get(), stream); };
    // A damaged image leaves image null but does not end the function, since the stream still has
    // to be moved past EI before the next operator can be read.
    if (kx::contain_damage(ctx, load, leaving_out, "inline image", kx::what_failed))
        count_error(interp);
    // The image gets its owner before the search for EI, which may throw.
    kx::Ref owned{ctx, image};
    skip_past_end_of_image(ctx, stream);
    return owned;
}

pdf_obj *xobject_subtype(kx_context *ctx, pdf_obj *xobject)
{
    pdf_obj *subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
    // Subtype2 refines a form, so a Form whose Subtype2 is PS is handled as PS and not drawn.
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Form))) {
        if (pdf_obj *refined = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype2)))
            subtype = refined;
    }
    if (!pdf_is_name(ctx, subtype))
        kx_throw(ctx, KX_ERROR_SYNTAX, "no XObject subtype specified");
    return subtype;
}

bool is_hidden(const pdf_interp_state &interp, pdf_obj *oc)
{
    return oc && pdf_oc_is_hidden(interp.ctx, interp.doc->oc, interp.rdb, interp.proc->usage, oc);
}

kx::Ref<kx_colorspace> named_colorspace(const pdf_interp_state &interp)
{
    kx_context *ctx = interp.ctx;
    const std::string_view name = interp.name;
    // Pattern has no colour space of its own here, so the slot gets null together with the name.
    // The device names are settled before the resources are consulted, so a resource of the same
    // name is not used.
    if (name == "Pattern")
        return {};
    if (name == "DeviceGray")
        return kx::share(ctx, kx_device_gray(ctx));
    // The caller drops what it gets, so the shared device space needs a reference of its own,
    // whereas a space loaded below already comes with one.
    if (name == "DeviceRGB")
        return kx::share(ctx, kx_device_rgb(ctx));
    if (name == "DeviceCMYK")
        return kx::share(ctx, kx_device_cmyk(ctx));
    return {ctx, pdf_load_colorspace(ctx, pdf::named_resource(interp, PDF_NAME(ColorSpace)))};
}

/// One of a pair of slots, or null unless both are set.
template <class Slot>
Slot pick(bool stroke, Slot stroking, Slot filling)
{
    // A processor that sets only one slot of a pair gets neither call, so that stroking and
    // filling colours cannot drift apart.
    if (!stroking || !filling)
        return nullptr;
    return stroke ? stroking : filling;
}

void select_pattern(const pdf_interp_state &interp, bool stroke)
{
    kx_context *ctx = interp.ctx;
    const pdf_processor &proc = *interp.proc;
    pdf_obj *dict = pdf::named_resource(interp, PDF_NAME(Pattern));
    switch (const int type = pdf_dict_get_int(ctx, dict, PDF_NAME(PatternType))) {
    case pdf::tiling_pattern:
        // The slot is looked at before loading, so a processor that takes no patterns does not pay
        // for them.
        if (const auto slot = pick(stroke, proc.op_SC_pattern, proc.op_sc_pattern)) {
            const kx::Ref pattern{ctx, pdf_load_pattern(ctx, interp.doc, dict)};
            // The numbers before the name go along, as an uncoloured tiling pattern is painted in
            // them: "1 0 0 /P1 scn" passes a count of 3. This uses call and not emit because the
            // pattern is owned here and must be released if the slot throws.
            interp.call(slot, interp.name, pattern.get(), interp.top, interp.stack.data());
        }
        break;
    case pdf::shading_pattern:
        if (const auto slot = pick(stroke, proc.op_SC_shade, proc.op_sc_shade)) {
            const kx::Ref shade{ctx, pdf_load_shading(ctx, interp.doc, dict)};
            interp.call(slot, interp.name, shade.get());
        }
        break;
    default:
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown pattern type: %d", type);
    }
}

pdf_obj *pdf_resolve_properties(const pdf_interp_state &interp)
{
    pdf_obj *operand = interp.obj.get();
    // An inline dictionary is its own answer; a name is looked up under Properties. In "/OC /MC0
    // BDC" the first name is in interp.name, and the second is the operand in obj.
    if (!pdf_is_name(interp.ctx, operand))
        return operand;
    return pdf::get(interp.ctx, interp.rdb, PDF_NAME(Properties), operand);
}

void emit_with_properties(const pdf_interp_state &interp, auto slot)
{
    // Without a slot the lookup in the resources is skipped.
    if (slot)
        interp.emit(slot, interp.name, interp.obj.get(), pdf_resolve_properties(interp));
}

} // namespace

pdf_obj *pdf::named_resource(const pdf_interp_state &interp, pdf_obj *category)
{
    kx_context *ctx = interp.ctx;
    pdf_obj *dict = pdf_dict_get(ctx, interp.rdb, category);
    if (!dict)
        kx_throw(ctx, KX_ERROR_SYNTAX, "cannot find %s dictionary", pdf_to_name(ctx, category));
    pdf_obj *entry = pdf_dict_gets(ctx, dict, interp.name);
    if (!entry)
        kx_throw(ctx, KX_ERROR_SYNTAX, "cannot find %s resource '%s'", pdf_to_name(ctx, category), interp.name);
    return entry;
}

void pdf::select_font(const pdf_interp_state &interp, const char *name, pdf_obj *font, float size)
{
    // The temporary reference lasts until the call returns and is then dropped, so the font is
    // held here only for the duration of op_Tf.
    interp.call(interp.proc->op_Tf, name, pdf_try_load_font(interp, font).get(), size);
}

void pdf_process_Tf(pdf_interp_state &interp)
{
    kx_context *ctx = interp.ctx;
    // Tested first so that no font is loaded, and no missing one reported, for a processor that
    // ignores fonts.
    if (!interp.proc->op_Tf)
        return;
    if (pdf_obj *font = pdf_dict_gets(ctx, pdf_dict_get(ctx, interp.rdb, PDF_NAME(Font)), interp.name)) {
        pdf::select_font(interp, interp.name, font, interp.stack[0]);
        return;
    }
    // A name that the resources lack is a font that cannot be loaded: its text still draws, and can be extracted.
    kx_warn(ctx, "cannot find Font resource '%s'", interp.name);
    // Counted as an error but not thrown, unlike in named_resource, so the operands are not lost
    // and the text that follows has a font.
    count_error(interp);
    const kx::Ref<pdf_font_desc> fallback{ctx, pdf_load_hail_mary_font(ctx, interp.doc)};
    interp.call(interp.proc->op_Tf, interp.name, fallback.get(), interp.stack[0]);
}

void pdf_process_BI(pdf_interp_state &interp)
{
    // Even an image that nobody wants has to be decoded, to find its end.
    interp.reading = true;
    // With reading set, data that has not arrived ends the stream, even if that is tolerated;
    // otherwise the loop would resume in the middle of the image and take its bytes for operators.
    const kx::Ref image = pdf_parse_inline_image(interp);
    // From here on an error comes from the processor's slot, after which the token loop can carry
    // on.
    interp.reading = false;
    // The image is null if it was damaged; its error has been counted already, and the stream
    // stands behind its EI.
    if (image)
        interp.call(interp.proc->op_BI, image.get());
}

void pdf_process_Do(pdf_interp_state &interp)
{
    kx_context *ctx = interp.ctx;
    pdf_obj *xobject = pdf::named_resource(interp, PDF_NAME(XObject));
    pdf_obj *subtype = xobject_subtype(ctx, xobject);
    // Optional content is checked before anything is loaded, so a hidden image costs no decoding.
    if (is_hidden(interp, pdf_dict_get(ctx, xobject, PDF_NAME(OC))))
        return;

    switch (pdf::name_index(ctx, subtype)) {
    case PDF_NAME_Form:
        // Nothing is owned here, so emit will do. The resources of the calling stream go along
        // with the form.
        if (pdf_is_stream(ctx, xobject))
            interp.emit(interp.proc->op_Do_form, interp.name, xobject, interp.rdb);
        else
            kx_warn(ctx, "ignoring form XObject '%s' without content", interp.name);
        break;
    case PDF_NAME_Image:
        if (interp.proc->op_Do_image) {
            kx_image *image = nullptr;
            const auto load = [&] { image = pdf_load_image(ctx, interp.doc, xobject); };
            if (kx::contain_damage(ctx, load, leaving_out, "image", kx::what_failed))
                count_error(interp);
            if (const kx::Ref owned{ctx, image}; owned)
                interp.call(interp.proc->op_Do_image, interp.name, owned.get());
        }
        break;
    case PDF_NAME_PS:
        kx_warn(ctx, "ignoring XObject with subtype PS");
        break;
    default:
        kx_warn(ctx, "ignoring XObject with unknown subtype: '%s'", pdf_to_name(ctx, subtype));
    }
}

void pdf_process_CS(pdf_interp_state &interp, bool stroke)
{
    // The colour space stays referenced until the slot returns, as the temporary lives to the end
    // of the whole statement.
    if (const auto slot = pick(stroke, interp.proc->op_CS, interp.proc->op_cs))
        interp.call(slot, interp.name, named_colorspace(interp).get());
}

void pdf_process_SC(pdf_interp_state &interp, bool stroke)
{
    // A name operand means a pattern, as in "/P1 scn"; with numbers alone the operator sets a
    // plain colour of as many components as were given.
    if (interp.name[0] != '\0')
        select_pattern(interp, stroke);
    else
        interp.emit(pick(stroke, interp.proc->op_SC_color, interp.proc->op_sc_color), interp.top, interp.stack.data());
}

void pdf_process_sh(pdf_interp_state &interp)
{
    if (!interp.proc->op_sh)
        return;
    pdf_obj *dict = pdf::named_resource(interp, PDF_NAME(Shading));
    const kx::Ref shade{interp.ctx, pdf_load_shading(interp.ctx, interp.doc, dict)};
    interp.call(interp.proc->op_sh, interp.name, shade.get());
}

void pdf_process_DP(pdf_interp_state &interp)
{
    emit_with_properties(interp, interp.proc->op_DP);
}

void pdf_process_BMC(pdf_interp_state &interp)
{
    // The hidden count is a nesting depth. Once it is above 0, any further section raises it,
    // visible or not, so that the matching EMC does not end the hidden part early: a hidden BDC
    // makes it 1, a BMC inside 2, and two EMCs bring it back to 0.
    pdf_processor &proc = *interp.proc;
    interp.emit(proc.op_BMC, interp.name);
    if (proc.hidden > 0)
        proc.hidden = kx::saturating_add(proc.hidden, 1);
}

void pdf_process_BDC(pdf_interp_state &interp)
{
    pdf_processor &proc = *interp.proc;
    // The slot runs before the count goes up, so op_BDC still sees the state outside the section
    // that it opens.
    emit_with_properties(interp, proc.op_BDC);
    // Only a section tagged OC can start hiding; inside a hidden one the test is skipped, as the
    // count must rise anyway.
    if (proc.hidden > 0 || (interp.name == "OC"sv && is_hidden(interp, interp.obj.get())))
        proc.hidden = kx::saturating_add(proc.hidden, 1);
}

void pdf_process_EMC(pdf_interp_state &interp)
{
    pdf_processor &proc = *interp.proc;
    // The slot runs before the count goes down, so op_EMC still sees its section as hidden.
    interp.emit(proc.op_EMC);
    // Stays at 0 for an EMC that closes a visible section or none at all.
    if (proc.hidden > 0)
        --proc.hidden;
}
