// How the PDF-writing device writes text: in composite fonts that it adds to the resources, one span at a time.

#include "kelvo/pdf/font.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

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

void set_font(kx_context *ctx, pdf_writing_device &pdf, kx_font *font)
{
    const int *known = pdf.fonts.find(font);
    if (known && *known == pdf.top().font)
        return;
    if (!known) {
        if (kx_font_is_type3(ctx, font))
            kx_throw(ctx, KX_ERROR_GENERIC, "pdf device does not support type 3 fonts");
        if (*kx_font_flags(font) & KX_FONT_SUBSTITUTE)
            kx_throw(ctx, KX_ERROR_GENERIC, "pdf device does not support substitute fonts");
        if (!pdf_font_writing_supported(font))
            kx_throw(ctx, KX_ERROR_GENERIC, "pdf device does not support font types found in this file");
        const int number = static_cast<int>(pdf.fonts.size());
        const pdf::Obj ref{ctx, pdf_add_cid_font(ctx, pdf.doc, font)};
        put_resource(ctx, pdf, "Font/F", number, ref.get());
        pdf.fonts.insert(ctx, font, number);
        kx_keep_font(ctx, font);
        known = pdf.fonts.find(font);
    }
    pdf.top().font = *known;
    pdf.print(ctx, "/F%d 1 Tf\n", *known);
}

int thousandths(float value)
{
    return static_cast<int>(value * 1000 + (value < 0 ? -0.5f : 0.5f));
}

void write_horizontal_span(kx_context *ctx, pdf_writing_device &pdf, const kx_text_span &span)
{
    kx_matrix tm = span.trm;
    tm.e = span.items[0].x;
    tm.f = span.items[0].y;
    pdf.print(ctx, "%M Tm\n[<", &tm);
    for (const kx_text_item &item : std::span{span.items, static_cast<size_t>(span.len)}) {
        if (item.gid < 0)
            continue;
        const kx_point d = kx_transform_vector({item.x - tm.e, item.y - tm.f}, kx_invert_matrix(tm));
        tm.e = item.x;
        tm.f = item.y;
        const int dx = thousandths(d.x);
        const int dy = thousandths(d.y);
        if (dy == 0 && dx != 0)
            pdf.print(ctx, ">%d<", -dx);
        else if (dy != 0)
            pdf.print(ctx, ">]TJ\n%M Tm\n[<", &tm);
        pdf.print(ctx, "%04x", item.gid);
        tm = kx_pre_translate(tm, kx_advance_glyph(ctx, span.font, item.gid, 0), 0);
    }
    pdf.print(ctx, ">]TJ\n");
}

/// The composite fonts written here have horizontal metrics only, so each glyph is placed by itself.
void write_vertical_span(kx_context *ctx, pdf_writing_device &pdf, const kx_text_span &span)
{
    kx_matrix tm = span.trm;
    for (const kx_text_item &item : std::span{span.items, static_cast<size_t>(span.len)}) {
        if (item.gid < 0)
            continue;
        tm.e = item.x;
        tm.f = item.y;
        pdf.print(ctx, "%M Tm\n<%04x>Tj\n", &tm, item.gid);
    }
}

/// `prepare` sets the state for each span once the transform is written.
void write_text(kx_context *ctx, pdf_writing_device &pdf, const kx_text *text, kx_matrix ctm, int mode, auto prepare)
{
    with_ctm(ctx, pdf, ctm, [&] {
        for (const kx_text_span *span = text->head; span; span = span->next) {
            if (span->len == 0)
                continue;
            prepare();
            set_text_mode(ctx, pdf, mode);
            set_font(ctx, pdf, span->font);
            begin_text(ctx, pdf);
            if (span->wmode)
                write_vertical_span(ctx, pdf, *span);
            else
                write_horizontal_span(ctx, pdf, *span);
        }
    });
}

void pdf_dev_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                       const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    write_text(ctx, pdf, text, ctm, 0, [&] { set_paint(ctx, pdf, fill, colorspace, color, alpha, params); });
}

void pdf_dev_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke_state,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    write_text(ctx, pdf, text, ctm, 1, [&] {
        set_paint(ctx, pdf, stroke, colorspace, color, alpha, params);
        set_stroke_state(ctx, pdf, stroke_state);
    });
}

/// The text is placed but not shown; clipping by it is not represented, though its level is.
void pdf_dev_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    write_text(ctx, pdf, text, ctm, invisible_text, [] {});
}

void pdf_dev_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *,
                              kx_matrix ctm, kx_rect scissor)
{
    pdf_dev_clip_text(ctx, dev, text, ctm, scissor);
}

void pdf_dev_ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    write_text(ctx, writing_device_of(dev), text, ctm, invisible_text, [] {});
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
