// The device that records drawing as a PDF content stream.

#include "kelvo/pdf/device.h"

#include "document/devices/device.h"
#include "graphics/refs.h"
#include "kelvo/blend.h"
#include "kelvo/format.h"
#include "kelvo/pdf/font.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/object.h"
#include "kelvo/pdf/xref.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"
#include "runtime/error.h"
#include "runtime/map.h"

#include <bit>
#include <cfloat>
#include <cmath>

namespace {

constexpr int form_buffer_size = 1024;
constexpr int first_buffer_size = 256;
constexpr int fill = 0;
constexpr int stroke = 1;
constexpr int invisible_text = 3;
/// A form's box for an area without bounds, which PDF cannot express.
constexpr kx_rect unbounded = {-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};

/// What has been written at one level of q ... Q nesting.
struct pdf_writing_gstate {
    kx_buffer *buffer; // One reference.
    pdf_obj *form;     // The form XObject that the level fills, kept; or null.
    kx_matrix ctm;
    kx_colorspace *colorspaces[2]; // Device spaces, which need no reference.
    float colors[2][4];
    float alphas[2];
    kx_stroke_state *stroke; // Kept, or null.
    int font;
    int text_mode;
};

struct AlphaKey {
    uint32_t alpha_bits;
    int is_stroke;

    bool operator==(const AlphaKey &) const = default;
};

struct GroupEntry {
    int alpha;
    bool isolated;
    bool knockout;
    kx_colorspace *colorspace; // Kept.
    pdf_obj *group;            // Kept.
};

struct pdf_writing_device : kx_device {
    pdf_document *doc;
    pdf_obj *resources; // Kept.
    bool in_text;
    int next_form;
    int next_soft_mask;
    kx::Array<pdf_writing_gstate> levels;
    kx::Table<int, kx::Nothing> images; // The object numbers named so far.
    kx::Table<kx_font *, int> fonts;    // Kept, with their resource numbers.
    kx::Table<AlphaKey, int> alphas;    // With their resource numbers.
    kx::Array<GroupEntry> groups;
    kx::Table<int, kx::Nothing> blendmodes;

    pdf_writing_gstate &top() { return levels.back(); }
    kx_buffer *out() { return levels.back().buffer; }

    template <class... Args>
    void print(kx_context *ctx, const char *format, Args... args)
    {
        kx_append_printf(ctx, out(), format, args...);
    }
};

pdf_writing_device &self(kx_device *dev)
{
    return *static_cast<pdf_writing_device *>(dev);
}

bool equal_matrices(kx_matrix a, kx_matrix b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

/// Such a transform cannot be undone by another one, only by restoring the state saved before it.
bool is_singular(kx_matrix m)
{
    const double determinant = double{m.a} * m.d - double{m.b} * m.c;
    return !std::isfinite(determinant) || std::fabs(determinant) < FLT_EPSILON;
}

void end_text(kx_context *ctx, pdf_writing_device &pdf)
{
    if (pdf.in_text) {
        pdf.print(ctx, "ET\n");
        pdf.in_text = false;
    }
}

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

/// `buffer`, when given, is a new reference that the level takes; else the level writes where the one below does.
void push_level(kx_context *ctx, pdf_writing_device &pdf, kx_buffer *buffer, pdf_obj *form)
{
    kx::Ref owned{ctx, buffer};
    pdf_writing_gstate level = pdf.top();
    level.buffer = buffer ? owned.get() : pdf.top().buffer;
    level.form = form;
    pdf.levels.push(ctx, level);
    kx_keep_buffer(ctx, pdf.top().buffer);
    pdf_keep_obj(ctx, form);
    pdf.top().stroke = kx_keep_stroke_state(ctx, pdf.top().stroke);
    pdf.print(ctx, "q\n");
}

/// Forgets the top level without writing anything.
void drop_level(kx_context *ctx, pdf_writing_device &pdf)
{
    pdf_writing_gstate level = pdf.levels.pop();
    kx_drop_stroke_state(ctx, level.stroke);
    kx_drop_buffer(ctx, level.buffer);
    pdf_drop_obj(ctx, level.form);
}

void pop_level(kx_context *ctx, pdf_writing_device &pdf)
{
    pdf.print(ctx, "Q\n");
    drop_level(ctx, pdf);
}

void set_ctm(kx_context *ctx, pdf_writing_device &pdf, kx_matrix ctm)
{
    pdf_writing_gstate &level = pdf.top();
    if (equal_matrices(ctm, level.ctm))
        return;
    // A transform inside BT ... ET is not allowed (ISO 32000-1, 9.4.1).
    end_text(ctx, pdf);
    const kx_matrix relative = kx_concat(ctm, kx_invert_matrix(level.ctm));
    pdf.print(ctx, "%M cm\n", &relative);
    level.ctm = ctm;
}

void set_color(kx_context *ctx, pdf_writing_device &pdf, int which, kx_colorspace *colorspace, const float *color,
               const kx_color_params *params)
{
    float values[4] = {};
    int n = 0;
    if (colorspace == kx_device_gray(ctx))
        n = 1;
    else if (colorspace == kx_device_rgb(ctx))
        n = 3;
    else if (colorspace == kx_device_cmyk(ctx))
        n = 4;
    if (n != 0) {
        std::copy_n(color, n, values);
    } else {
        kx_convert_color(ctx, params, nullptr, kx_device_rgb(ctx), values, colorspace, color);
        colorspace = kx_device_rgb(ctx);
        n = 3;
    }

    pdf_writing_gstate &level = pdf.top();
    if (level.colorspaces[which] == colorspace && std::equal(values, values + n, level.colors[which]))
        return;
    level.colorspaces[which] = colorspace;
    std::copy_n(values, 4, level.colors[which]);
    static constexpr const char *operators[2][5] = {{"", "%g g\n", "", "%g %g %g rg\n", "%g %g %g %g k\n"},
                                                    {"", "%g G\n", "", "%g %g %g RG\n", "%g %g %g %g K\n"}};
    pdf.print(ctx, operators[which][n], values[0], values[1], values[2], values[3]);
}

/// The resource number of a graphics state that sets one alpha.
int alpha_resource(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which)
{
    const AlphaKey key{std::bit_cast<uint32_t>(alpha), which};
    if (const int *known = pdf.alphas.find(key))
        return *known;
    const int number = static_cast<int>(pdf.alphas.size());
    const pdf::Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 1)};
    pdf_dict_put_real(ctx, state.get(), which == fill ? PDF_NAME(ca) : PDF_NAME(CA), alpha);
    char path[32];
    kx_snprintf(path, sizeof path, "ExtGState/Alp%d", number);
    pdf_dict_putp_drop(ctx, pdf.resources, path, pdf_add_object(ctx, pdf.doc, state.get()));
    pdf.alphas.insert(ctx, key, number);
    return number;
}

void set_alpha(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which)
{
    if (pdf.top().alphas[which] == alpha)
        return;
    const int number = alpha_resource(ctx, pdf, alpha, which);
    pdf.top().alphas[which] = alpha;
    pdf.print(ctx, "/Alp%d gs\n", number);
}

bool same_dashes(const kx_stroke_state &a, const kx_stroke_state &b)
{
    return a.dash_phase == b.dash_phase && a.dash_len == b.dash_len &&
           std::equal(a.dash_list, a.dash_list + a.dash_len, b.dash_list);
}

bool same_stroke_state(const kx_stroke_state &a, const kx_stroke_state &b)
{
    return a.start_cap == b.start_cap && a.dash_cap == b.dash_cap && a.end_cap == b.end_cap &&
           a.line_join == b.line_join && a.line_width == b.line_width && a.miter_limit == b.miter_limit &&
           same_dashes(a, b);
}

/// Triangle caps and the rounded miter join have no PDF number of their own.
int pdf_style(int value)
{
    return value == 3 ? 0 : value;
}

void set_stroke_state(kx_context *ctx, pdf_writing_device &pdf, const kx_stroke_state *stroke)
{
    pdf_writing_gstate &level = pdf.top();
    const kx_stroke_state *old = level.stroke;
    if (old == stroke || (old && same_stroke_state(*old, *stroke)))
        return;
    if (!old || old->line_width != stroke->line_width)
        pdf.print(ctx, "%g w\n", stroke->line_width);
    if (!old || old->start_cap != stroke->start_cap)
        pdf.print(ctx, "%d J\n", pdf_style(stroke->start_cap));
    if (!old || old->line_join != stroke->line_join)
        pdf.print(ctx, "%d j\n", pdf_style(stroke->line_join));
    if (!old || old->miter_limit != stroke->miter_limit)
        pdf.print(ctx, "%g M\n", stroke->miter_limit);
    if ((old && !same_dashes(*old, *stroke)) || (!old && stroke->dash_len > 0)) {
        pdf.print(ctx, "[");
        for (int i = 0; i < stroke->dash_len; ++i)
            pdf.print(ctx, i == 0 ? "%g" : " %g", stroke->dash_list[i]);
        pdf.print(ctx, "]%g d\n", stroke->dash_phase);
    }
    kx_drop_stroke_state(ctx, std::exchange(level.stroke, kx_keep_stroke_state(ctx, stroke)));
}

void write_path(kx_context *ctx, pdf_writing_device &pdf, const kx_path *path, kx_matrix points)
{
    struct Walk {
        pdf_writing_device &pdf;
        kx_matrix m;
    } walk{pdf, points};
    static constexpr kx_path_walker walker = {
        .moveto =
            [](kx_context *ctx, void *arg, float x, float y) {
                auto &w = *static_cast<Walk *>(arg);
                const kx_point p = kx_transform_point({x, y}, w.m);
                w.pdf.print(ctx, "%g %g m\n", p.x, p.y);
            },
        .lineto =
            [](kx_context *ctx, void *arg, float x, float y) {
                auto &w = *static_cast<Walk *>(arg);
                const kx_point p = kx_transform_point({x, y}, w.m);
                w.pdf.print(ctx, "%g %g l\n", p.x, p.y);
            },
        .curveto =
            [](kx_context *ctx, void *arg, float x1, float y1, float x2, float y2, float x3, float y3) {
                auto &w = *static_cast<Walk *>(arg);
                const kx_point p1 = kx_transform_point({x1, y1}, w.m);
                const kx_point p2 = kx_transform_point({x2, y2}, w.m);
                const kx_point p3 = kx_transform_point({x3, y3}, w.m);
                w.pdf.print(ctx, "%g %g %g %g %g %g c\n", p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
            },
        .closepath = [](kx_context *ctx, void *arg) { static_cast<Walk *>(arg)->pdf.print(ctx, "h\n"); },
    };
    kx_walk_path(ctx, path, &walker, &walk);
}

/// Runs `draw` under `ctm`. A singular one is written inside q ... Q, since no later transform could undo it.
void with_ctm(kx_context *ctx, pdf_writing_device &pdf, kx_matrix ctm, auto draw)
{
    if (!is_singular(ctm)) {
        set_ctm(ctx, pdf, ctm);
        return draw();
    }
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    set_ctm(ctx, pdf, ctm);
    draw();
    end_text(ctx, pdf);
    pop_level(ctx, pdf);
}

/// A clip stays in force after the call, so under a singular transform its points are written transformed instead.
void write_clip_path(kx_context *ctx, pdf_writing_device &pdf, const kx_path *path, kx_matrix ctm)
{
    if (is_singular(ctm))
        return write_path(ctx, pdf, path, kx_concat(ctm, kx_invert_matrix(pdf.top().ctm)));
    set_ctm(ctx, pdf, ctm);
    write_path(ctx, pdf, path, kx_identity);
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
        char path[32];
        kx_snprintf(path, sizeof path, "Font/F%d", number);
        pdf_dict_putp_drop(ctx, pdf.resources, path, pdf_add_cid_font(ctx, pdf.doc, font));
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

// The slots.

void pdf_dev_close_device(kx_context *ctx, kx_device *dev)
{
    end_text(ctx, self(dev));
}

void pdf_dev_fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    set_alpha(ctx, pdf, alpha, fill);
    set_color(ctx, pdf, fill, colorspace, color, params);
    with_ctm(ctx, pdf, ctm, [&] {
        write_path(ctx, pdf, path, kx_identity);
        pdf.print(ctx, even_odd ? "f*\n" : "f\n");
    });
}

void pdf_dev_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke_state,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    set_alpha(ctx, pdf, alpha, stroke);
    set_color(ctx, pdf, stroke, colorspace, color, params);
    with_ctm(ctx, pdf, ctm, [&] {
        set_stroke_state(ctx, pdf, stroke_state);
        write_path(ctx, pdf, path, kx_identity);
        pdf.print(ctx, "S\n");
    });
}

void pdf_dev_clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    write_clip_path(ctx, pdf, path, ctm);
    pdf.print(ctx, even_odd ? "W* n\n" : "W n\n");
}

void pdf_dev_clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *,
                              kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    write_clip_path(ctx, pdf, path, ctm);
    pdf.print(ctx, "W n\n");
}

void pdf_dev_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                       const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = self(dev);
    write_text(ctx, pdf, text, ctm, 0, [&] {
        set_alpha(ctx, pdf, alpha, fill);
        set_color(ctx, pdf, fill, colorspace, color, params);
    });
}

void pdf_dev_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke_state,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    pdf_writing_device &pdf = self(dev);
    write_text(ctx, pdf, text, ctm, 1, [&] {
        set_alpha(ctx, pdf, alpha, stroke);
        set_color(ctx, pdf, stroke, colorspace, color, params);
        set_stroke_state(ctx, pdf, stroke_state);
    });
}

/// The text is placed but not shown; clipping by it is not represented, though its level is.
void pdf_dev_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = self(dev);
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
    write_text(ctx, self(dev), text, ctm, invisible_text, [] {});
}

void pdf_dev_end_text(kx_context *ctx, kx_device *dev)
{
    end_text(ctx, self(dev));
}

/// The image's reference, or null when it cannot be written.
pdf::Obj add_image(kx_context *ctx, pdf_writing_device &pdf, kx_image *image, bool as_mask)
{
    pdf::Obj ref;
    if (const auto error = kx::attempt(ctx, [&] { ref = {ctx, pdf_add_image(ctx, pdf.doc, image, as_mask)}; }))
        error.rethrow_if(KX_ERROR_MEMORY, KX_ERROR_NOT_YET);
    if (!ref)
        kx_warn(ctx, "pdf_add_image: problem adding image resource");
    return ref;
}

void name_image(kx_context *ctx, pdf_writing_device &pdf, pdf_obj *ref)
{
    const int num = pdf_to_num(ctx, ref);
    if (pdf.images.contains(num))
        return;
    char path[32];
    kx_snprintf(path, sizeof path, "XObject/Img%d", num);
    pdf_dict_putp(ctx, pdf.resources, path, ref);
    pdf.images.insert(ctx, num);
}

/// Image space has its origin at the top left corner, PDF's at the bottom left.
kx_matrix flipped(kx_matrix ctm)
{
    return kx_pre_translate(kx_pre_scale(ctm, 1, -1), 0, -1);
}

void pdf_dev_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                        const kx_color_params *)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    const pdf::Obj ref = add_image(ctx, pdf, image, false);
    if (!ref)
        return;
    set_alpha(ctx, pdf, alpha, fill);
    with_ctm(ctx, pdf, flipped(ctm), [&] { pdf.print(ctx, "/Img%d Do\n", pdf_to_num(ctx, ref.get())); });
    name_image(ctx, pdf, ref.get());
}

void pdf_dev_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                             const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    const pdf::Obj ref = add_image(ctx, pdf, image, true);
    if (!ref)
        return;
    push_level(ctx, pdf, nullptr, nullptr);
    set_alpha(ctx, pdf, alpha, fill);
    set_color(ctx, pdf, fill, colorspace, color, params);
    set_ctm(ctx, pdf, flipped(ctm));
    pdf.print(ctx, "/Img%d Do Q\n", pdf_to_num(ctx, ref.get()));
    drop_level(ctx, pdf);
    name_image(ctx, pdf, ref.get());
}

void pdf_dev_clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *, kx_matrix, kx_rect)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
}

/// The first level is the caller's and stays.
void pdf_dev_pop_clip(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    if (pdf.levels.count() > 1)
        pop_level(ctx, pdf);
    else
        kx_warn(ctx, "unexpected pop clip");
}

const char *colorspace_name(kx_context *ctx, kx_colorspace *colorspace)
{
    switch (kx_colorspace_type(ctx, colorspace)) {
    case KX_COLORSPACE_GRAY:
        return "DeviceGray";
    case KX_COLORSPACE_RGB:
        return "DeviceRGB";
    case KX_COLORSPACE_CMYK:
        return "DeviceCMYK";
    default:
        return nullptr;
    }
}

pdf_obj *group_dictionary(kx_context *ctx, pdf_writing_device &pdf, kx_colorspace *colorspace, bool isolated,
                          bool knockout, float alpha)
{
    const int whole_alpha = static_cast<int>(alpha);
    for (const GroupEntry &entry : pdf.groups) {
        if (entry.isolated == isolated && entry.knockout == knockout && entry.colorspace == colorspace &&
            entry.alpha == whole_alpha)
            return entry.group;
    }
    const pdf::Obj group{ctx, pdf_new_dict(ctx, pdf.doc, 5)};
    pdf_dict_put(ctx, group.get(), PDF_NAME(Type), PDF_NAME(Group));
    pdf_dict_put(ctx, group.get(), PDF_NAME(S), PDF_NAME(Transparency));
    pdf_dict_put_bool(ctx, group.get(), PDF_NAME(K), knockout);
    pdf_dict_put_bool(ctx, group.get(), PDF_NAME(I), isolated);
    if (const char *name = colorspace_name(ctx, colorspace))
        pdf_dict_put_name(ctx, group.get(), PDF_NAME(CS), name);
    pdf::Obj ref{ctx, pdf_add_object(ctx, pdf.doc, group.get())};
    pdf.groups.push(ctx, {whole_alpha, isolated, knockout, colorspace, ref.get()});
    kx_keep_colorspace(ctx, colorspace);
    return ref.release();
}

struct Form {
    int number;
    pdf::Obj ref;
};

Form new_form(kx_context *ctx, pdf_writing_device &pdf, kx_rect bbox, kx_colorspace *colorspace, bool isolated,
              bool knockout, float alpha)
{
    pdf_obj *group = group_dictionary(ctx, pdf, colorspace, isolated, knockout, alpha);
    const pdf::Obj form{ctx, pdf_new_dict(ctx, pdf.doc, 4)};
    pdf_dict_put(ctx, form.get(), PDF_NAME(Subtype), PDF_NAME(Form));
    pdf_dict_put(ctx, form.get(), PDF_NAME(Group), group);
    pdf_dict_put_int(ctx, form.get(), PDF_NAME(FormType), 1);
    pdf_dict_put_rect(ctx, form.get(), PDF_NAME(BBox), kx_is_infinite_rect(bbox) ? unbounded : bbox);
    Form made{pdf.next_form, {ctx, pdf_add_object(ctx, pdf.doc, form.get())}};
    char path[32];
    kx_snprintf(path, sizeof path, "XObject/Fm%d", made.number);
    pdf_dict_putp(ctx, pdf.resources, path, made.ref.get());
    ++pdf.next_form;
    return made;
}

/// Opens the level that fills a form. Its box is in device space, and what it draws starts at full alpha.
void push_form_level(kx_context *ctx, pdf_writing_device &pdf, pdf_obj *form)
{
    push_level(ctx, pdf, kx_new_buffer(ctx, form_buffer_size), form);
    pdf.top().alphas[fill] = pdf.top().alphas[stroke] = 1;
}

void pdf_dev_begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                        const float *backdrop, const kx_color_params *)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    const Form form = new_form(ctx, pdf, area, colorspace, false, false, 1);

    const pdf::Obj mask{ctx, pdf_new_dict(ctx, pdf.doc, 4)};
    pdf_dict_put(ctx, mask.get(), PDF_NAME(Type), PDF_NAME(Mask));
    pdf_dict_put(ctx, mask.get(), PDF_NAME(S), luminosity ? PDF_NAME(Luminosity) : PDF_NAME(Alpha));
    pdf_dict_put(ctx, mask.get(), PDF_NAME(G), form.ref.get());
    pdf_obj *backdrop_color = pdf_dict_put_array(ctx, mask.get(), PDF_NAME(BC), kx_colorspace_n(ctx, colorspace));
    for (int i = 0; i < kx_colorspace_n(ctx, colorspace); ++i)
        pdf_array_push_real(ctx, backdrop_color, backdrop[i]);

    const pdf::Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 5)};
    pdf_dict_put(ctx, state.get(), PDF_NAME(Type), PDF_NAME(ExtGState));
    pdf_dict_put_drop(ctx, state.get(), PDF_NAME(SMask), pdf_add_object(ctx, pdf.doc, mask.get()));
    char path[32];
    kx_snprintf(path, sizeof path, "ExtGState/SM%d", pdf.next_soft_mask);
    pdf_dict_putp_drop(ctx, pdf.resources, path, pdf_add_object(ctx, pdf.doc, state.get()));

    // The mask's group is drawn in the space in force when the mask is set (ISO 32000-1, 11.6.5.2), and the mask
    // lasts until the pop_clip that matches it.
    set_ctm(ctx, pdf, kx_identity);
    push_level(ctx, pdf, nullptr, nullptr);
    pdf.print(ctx, "/SM%d gs\n", pdf.next_soft_mask++);
    push_form_level(ctx, pdf, form.ref.get());
}

void pdf_dev_end_mask(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = self(dev);
    if (!pdf.top().form) {
        kx_warn(ctx, "end_mask without begin_mask");
        return;
    }
    end_text(ctx, pdf);
    const kx::Ref contents{ctx, kx_keep_buffer(ctx, pdf.out())};
    const pdf::Obj form = kx::share(ctx, pdf.top().form);
    pdf.print(ctx, "Q\n");
    drop_level(ctx, pdf);
    pdf_update_stream(ctx, pdf.doc, form.get(), contents.get(), 0);
}

void pdf_dev_begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                         int knockout, int blendmode, float alpha)
{
    pdf_writing_device &pdf = self(dev);
    end_text(ctx, pdf);
    const Form form = new_form(ctx, pdf, area, colorspace, isolated, knockout, alpha);
    if (!pdf.blendmodes.contains(blendmode)) {
        const pdf::Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 2)};
        pdf_dict_put(ctx, state.get(), PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_name(ctx, state.get(), PDF_NAME(BM), kx_blendmode_name(blendmode));
        char path[32];
        kx_snprintf(path, sizeof path, "ExtGState/BlendMode%d", blendmode);
        pdf_dict_putp(ctx, pdf.resources, path, state.get());
        pdf.blendmodes.insert(ctx, blendmode);
    }
    // The blend mode and alpha apply to this group only; painting a form takes the fill alpha (ISO 32000-1, 11.6.4.4).
    set_ctm(ctx, pdf, kx_identity);
    pdf.print(ctx, "q\n/BlendMode%d gs\n", blendmode);
    if (alpha != 1)
        pdf.print(ctx, "/Alp%d gs\n", alpha_resource(ctx, pdf, alpha, fill));
    pdf.print(ctx, "/Fm%d Do\nQ\n", form.number);
    push_form_level(ctx, pdf, form.ref.get());
}

void pdf_dev_end_group(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = self(dev);
    if (pdf.levels.count() < 2 || !pdf.top().form) {
        kx_warn(ctx, "end_group without begin_group");
        return;
    }
    end_text(ctx, pdf);
    const kx::Ref contents{ctx, kx_keep_buffer(ctx, pdf.out())};
    const pdf::Obj form = kx::share(ctx, pdf.top().form);
    pop_level(ctx, pdf);
    pdf_update_stream(ctx, pdf.doc, form.get(), contents.get(), 0);
}

int pdf_dev_begin_tile(kx_context *ctx, kx_device *dev, kx_rect, kx_rect, float, float, kx_matrix, int)
{
    end_text(ctx, self(dev));
    return 0;
}

void pdf_dev_drop_device(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = self(dev);
    while (!pdf.levels.empty())
        drop_level(ctx, pdf);
    pdf.levels.release(ctx);
    for (const auto &entry : pdf.fonts)
        kx_drop_font(ctx, entry.key);
    pdf.fonts.release(ctx);
    for (const GroupEntry &entry : pdf.groups) {
        kx_drop_colorspace(ctx, entry.colorspace);
        pdf_drop_obj(ctx, entry.group);
    }
    pdf.groups.release(ctx);
    pdf.images.release(ctx);
    pdf.alphas.release(ctx);
    pdf.blendmodes.release(ctx);
    pdf_drop_obj(ctx, pdf.resources);
}

void set_slots(kx_device &dev)
{
    dev.close_device = pdf_dev_close_device;
    dev.drop_device = pdf_dev_drop_device;
    dev.fill_path = pdf_dev_fill_path;
    dev.stroke_path = pdf_dev_stroke_path;
    dev.clip_path = pdf_dev_clip_path;
    dev.clip_stroke_path = pdf_dev_clip_stroke_path;
    dev.fill_text = pdf_dev_fill_text;
    dev.stroke_text = pdf_dev_stroke_text;
    dev.clip_text = pdf_dev_clip_text;
    dev.clip_stroke_text = pdf_dev_clip_stroke_text;
    dev.ignore_text = pdf_dev_ignore_text;
    dev.fill_shade = [](kx_context *ctx, kx_device *dev, kx_shade *, kx_matrix, float, const kx_color_params *) {
        pdf_dev_end_text(ctx, dev);
    };
    dev.fill_image = pdf_dev_fill_image;
    dev.fill_image_mask = pdf_dev_fill_image_mask;
    dev.clip_image_mask = pdf_dev_clip_image_mask;
    dev.pop_clip = pdf_dev_pop_clip;
    dev.begin_mask = pdf_dev_begin_mask;
    dev.end_mask = pdf_dev_end_mask;
    dev.begin_group = pdf_dev_begin_group;
    dev.end_group = pdf_dev_end_group;
    dev.begin_tile = pdf_dev_begin_tile;
    dev.end_tile = pdf_dev_end_text;
}

} // namespace

kx_device *pdf_new_pdf_device(kx_context *ctx, pdf_document *doc, kx_matrix topctm, kx_rect, pdf_obj *resources,
                              kx_buffer *buffer)
{
    kx::Ref dev{ctx, kx::new_device<pdf_writing_device>(ctx)};
    set_slots(*dev);
    dev->doc = doc;
    dev->resources = pdf_keep_obj(ctx, resources);
    kx_colorspace *gray = kx_device_gray(ctx);
    dev->levels.push(ctx, {.ctm = kx_identity, .colorspaces = {gray, gray}, .alphas = {1, 1}, .font = -1});
    dev->top().buffer = buffer ? kx_keep_buffer(ctx, buffer) : kx_new_buffer(ctx, first_buffer_size);
    if (!equal_matrices(topctm, kx_identity))
        dev->print(ctx, "%M cm\n", &topctm);
    return dev.release();
}

kx_device *pdf_page_write(kx_context *ctx, pdf_document *doc, kx_rect mediabox, pdf_obj **resources,
                          kx_buffer **contents)
{
    pdf::Obj new_resources{ctx, pdf_new_dict(ctx, doc, 0)};
    kx::Ref new_contents{ctx, kx_new_buffer(ctx, 0)};
    const kx_matrix flip = {1, 0, 0, -1, 0 - mediabox.x0, mediabox.y1}; // Never -0.
    kx_device *dev = pdf_new_pdf_device(ctx, doc, flip, mediabox, new_resources.get(), new_contents.get());
    *resources = new_resources.release();
    *contents = new_contents.release();
    return dev;
}
