// How the PDF-writing device writes text: in composite fonts that it adds to the resources, or in the standard fonts
// that stand-ins are, one span at a time.

#include "document/progress.h"
#include "kelvo/pdf/font.h"
#include "pdf/content/font/program.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

#include <array>
#include <tuple>

namespace {

using namespace pdf;

constexpr int invisible_text = 3;

void begin_text(kx_context *ctx, pdf_writing_device &pdf)
{
    if (!pdf.in_text) {
        pdf.print(ctx, "BT\n");
        pdf.in_text = true;
    }
}

void set_text_mode(kx_context *ctx, pdf_writing_device &pdf, int mode)
{
    if (pdf.top().text_mode != mode) {
        pdf.top().text_mode = mode;
        pdf.print(ctx, "%d Tr\n", mode);
    }
}

/// Says why the text of a font cannot be written, or answers null.
const char *why_not_written(kx_context *ctx, kx_font *font)
{
    if (kx_font_is_type3(ctx, font))
        return "pdf device does not support type 3 fonts";
    if (*kx_font_flags(font) & KX_FONT_SUBSTITUTE)
        return pdf_standard_font_of(ctx, *font) ? nullptr : "pdf device does not support substitute fonts";
    return pdf_font_writing_supported(font) ? nullptr : "pdf device does not support font types found in this file";
}

/// A font that stands in for one the document did not embed is written as the standard font that it is, by name:
/// embedding the stand-in would pass it off as the document's own.
FontEntry new_font_entry(kx_context *ctx, pdf_writing_device &pdf, kx_font *font)
{
    if (const char *reason = why_not_written(ctx, font)) {
        if (is_first_loss(pdf, kx_font_is_type3(ctx, font) ? Loss::type3_text : Loss::unembeddable_text))
            kx_warn(ctx, "%s: leaving out the text of '%s'", reason, kx_font_name(ctx, font));
        return {FontEntry::Way::left_out, -1, nullptr};
    }
    if (*kx_font_flags(font) & KX_FONT_SUBSTITUTE)
        return {FontEntry::Way::standard, -1, pdf_standard_font_of(ctx, *font)};
    return {FontEntry::Way::composite, -1, nullptr};
}

FontEntry &font_entry(kx_context *ctx, pdf_writing_device &pdf, kx_font *font)
{
    if (FontEntry *known = pdf.fonts.find(font))
        return *known;
    pdf.fonts.insert(ctx, font, new_font_entry(ctx, pdf, font));
    kx_keep_font(ctx, font);
    return *pdf.fonts.find(font);
}

/// The resource and code that show a glyph, adding them at their first use.
GlyphCode code_of(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, FontEntry &entry, int gid)
{
    if (gid < 0)
        return {-1, -1};
    if (entry.way == FontEntry::Way::standard) {
        const GlyphCode code = standard_font_code(ctx, pdf, font, entry.standard, gid);
        if (code.number < 0 && is_first_loss(pdf, Loss::unembeddable_text))
            kx_warn(ctx, "pdf device cannot write glyphs that the standard font lacks: leaving out text of '%s'",
                    kx_font_name(ctx, font));
        return code;
    }
    if (entry.number < 0) {
        const pdf::Obj ref{ctx, pdf_add_cid_font(ctx, pdf.doc, font)};
        put_resource(ctx, pdf, "Font/F", pdf.next_font, ref.get());
        entry.number = pdf.next_font++;
    }
    return {entry.number, gid};
}

/// The code of a span's glyph, noting what characters it shows: its own, and those of the items after it that have
/// no glyph, as in a ligature.
GlyphCode code_of(kx_context *ctx, pdf_writing_device &pdf, const kx_text_span &span, FontEntry &entry,
                  const kx_text_item &item)
{
    const GlyphCode glyph = code_of(ctx, pdf, span.font, entry, item.gid);
    if (glyph.number < 0 || entry.way != FontEntry::Way::composite)
        return glyph;
    std::array<int, std::tuple_size_v<decltype(GlyphText::characters)>> characters{};
    size_t count = 0;
    for (const kx_text_item *next = &item; next != span.items + span.len && count < characters.size(); ++next) {
        if (next != &item && next->gid >= 0)
            break;
        characters[count++] = next->ucs;
    }
    note_characters(ctx, pdf, span.font, entry, item.gid, std::span{characters}.first(count));
    return glyph;
}

void set_font(kx_context *ctx, pdf_writing_device &pdf, int number)
{
    if (pdf.top().font == number)
        return;
    pdf.top().font = number;
    pdf.print(ctx, "/F%d 1 Tf\n", number);
}

int thousandths(float value)
{
    return static_cast<int>(value * 1000 + (value < 0 ? -0.5f : 0.5f));
}

void print_code(kx_context *ctx, pdf_writing_device &pdf, const FontEntry &entry, int code)
{
    pdf.print(ctx, entry.way == FontEntry::Way::standard ? "%02x" : "%04x", code);
}

void write_horizontal_span(kx_context *ctx, pdf_writing_device &pdf, const kx_text_span &span, FontEntry &entry)
{
    kx_matrix tm = span.trm;
    bool is_open = false; // Whether a TJ array is being written.
    for (const kx_text_item &item : std::span{span.items, static_cast<size_t>(span.len)}) {
        const GlyphCode glyph = code_of(ctx, pdf, span, entry, item);
        if (glyph.number < 0)
            continue;
        if (!is_open || glyph.number != pdf.top().font) {
            if (is_open)
                pdf.print(ctx, ">]TJ\n");
            set_font(ctx, pdf, glyph.number);
            tm.e = item.x;
            tm.f = item.y;
            pdf.print(ctx, "%M Tm\n[<", &tm);
            is_open = true;
        } else {
            const kx_point d = kx_transform_vector({item.x - tm.e, item.y - tm.f}, kx_invert_matrix(tm));
            tm.e = item.x;
            tm.f = item.y;
            const int dx = thousandths(d.x);
            const int dy = thousandths(d.y);
            if (dy == 0 && dx != 0)
                pdf.print(ctx, ">%d<", -dx);
            else if (dy != 0)
                pdf.print(ctx, ">]TJ\n%M Tm\n[<", &tm);
        }
        print_code(ctx, pdf, entry, glyph.code);
        tm = kx_pre_translate(tm, kx_advance_glyph(ctx, span.font, item.gid, 0), 0);
    }
    if (is_open)
        pdf.print(ctx, ">]TJ\n");
}

/// The fonts written here have horizontal metrics only, so each glyph is placed by itself.
void write_vertical_span(kx_context *ctx, pdf_writing_device &pdf, const kx_text_span &span, FontEntry &entry)
{
    kx_matrix tm = span.trm;
    for (const kx_text_item &item : std::span{span.items, static_cast<size_t>(span.len)}) {
        const GlyphCode glyph = code_of(ctx, pdf, span, entry, item);
        if (glyph.number < 0)
            continue;
        set_font(ctx, pdf, glyph.number);
        tm.e = item.x;
        tm.f = item.y;
        pdf.print(ctx, "%M Tm\n<", &tm);
        print_code(ctx, pdf, entry, glyph.code);
        pdf.print(ctx, ">Tj\n");
    }
}

/// `prepare` sets the state for each span once the transform is written. A call that leaves text out counts as one
/// error of the run, as it would had it failed: producers count a failed call once, however many spans it held.
void write_text(kx_context *ctx, pdf_writing_device &pdf, const kx_text *text, kx_matrix ctm, int mode, auto prepare)
{
    bool left_out = false;
    with_ctm(ctx, pdf, ctm, [&] {
        for (const kx_text_span *span = text->head; span; span = span->next) {
            if (span->len == 0)
                continue;
            FontEntry &entry = font_entry(ctx, pdf, span->font);
            if (entry.way == FontEntry::Way::left_out) {
                left_out = true;
                continue;
            }
            prepare();
            set_text_mode(ctx, pdf, mode);
            begin_text(ctx, pdf);
            if (span->wmode)
                write_vertical_span(ctx, pdf, *span, entry);
            else
                write_horizontal_span(ctx, pdf, *span, entry);
        }
    });
    if (left_out)
        kx::count_swallowed_error(ctx);
}

void pdf_dev_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                       const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    pdf.painted.remember(ctx, text, ctm);
    write_text(ctx, pdf, text, ctm, 0, [&] { set_paint(ctx, pdf, fill, colorspace, color, alpha, params); });
}

void pdf_dev_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke_state,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    pdf.painted.remember(ctx, text, ctm);
    write_text(ctx, pdf, text, ctm, 1, [&] {
        set_paint(ctx, pdf, stroke, colorspace, color, alpha, params);
        set_stroke_state(ctx, pdf, stroke_state);
    });
}

/// The glyphs that were not painted are placed but not shown; clipping by them is not represented, though its level
/// is.
void pdf_dev_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    if (is_first_loss(pdf, Loss::text_clips))
        kx_warn(ctx, "pdf device does not support clipping by text: leaving out the clips");
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    if (const kx::Ref unpainted = pdf.painted.take_unpainted(ctx, text, ctm))
        write_text(ctx, pdf, unpainted.get(), ctm, invisible_text, [] {});
}

void pdf_dev_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *,
                              kx_matrix ctm, kx_rect scissor)
{
    pdf_dev_clip_text(ctx, dev, text, ctm, scissor);
}

void pdf_dev_ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    pdf.painted.remember(ctx, text, ctm);
    write_text(ctx, pdf, text, ctm, invisible_text, [] {});
}

} // namespace

void pdf::set_text_slots(kx_device &dev)
{
    dev.fill_text = pdf_dev_fill_text;
    dev.stroke_text = pdf_dev_stroke_text;
    dev.clip_text = pdf_dev_clip_text;
    dev.clip_stroke_text = pdf_dev_clip_stroke_text;
    dev.ignore_text = pdf_dev_ignore_text;
}
