// The device that records drawing as a PDF content stream: its graphics state, paths and images.

#include "kelvo/pdf/device.h"

#include "graphics/refs.h"
#include "kelvo/format.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/xref.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/document.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"
#include "runtime/matrices.h"

#include <bit>

namespace {

// Turns device calls into PDF content operators, written to the buffer of the top level of a stack
// that mirrors PDF's q and Q. Each level records the transform, colours, alphas and stroke state
// last written, so the setters write an operator only when a value changes. A fill or stroke ends
// open text, sets paint and transform through these setters, and then writes its path. A clip
// pushes a level, which pop_clip removes together with everything set since. Objects used by name
// go into one resources dictionary that all levels share.
constexpr int first_buffer_size = 256;

// The lengths are compared before the lists, so b's list is never read past its end.
bool same_dashes(const kx_stroke_state &a, const kx_stroke_state &b)
{
    return a.dash_phase == b.dash_phase && a.dash_len == b.dash_len &&
           std::equal(a.dash_list, a.dash_list + a.dash_len, b.dash_list);
}

// All three caps count here, although set_stroke_state writes only the start cap, since PDF has a
// single cap setting. States that differ only in another cap are recorded anew without any output.
bool same_stroke_state(const kx_stroke_state &a, const kx_stroke_state &b)
{
    return a.start_cap == b.start_cap && a.dash_cap == b.dash_cap && a.end_cap == b.end_cap &&
           a.line_join == b.line_join && a.line_width == b.line_width && a.miter_limit == b.miter_limit &&
           same_dashes(a, b);
}

void write_dashes(kx_context *ctx, pdf_writing_device &pdf, const kx_stroke_state &stroke)
{
    // Dashes of 3 and 2 with phase 0 give "[3 2]0 d". An empty list gives "[]0 d", which is how a
    // solid line is restored after a dashed one.
    pdf.print(ctx, "[");
    for (int i = 0; i < stroke.dash_len; ++i)
        pdf.print(ctx, i == 0 ? "%g" : " %g", stroke.dash_list[i]);
    pdf.print(ctx, "]%g d\n", stroke.dash_phase);
}

/// Triangle caps and the rounded miter join have no PDF number of their own.
int pdf_cap_or_join(int value)
{
    // In PDF, 0 is the butt cap for J and the miter join for j, so one mapping serves both
    // operators.
    return value == 3 ? 0 : value;
}

// Device gray, RGB and CMYK are recognised by address and written as they are; any other space is
// converted to RGB first. The comparison with the level uses the converted values, so two spaces
// that convert to the same RGB write the operator once.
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
    // The row is fill or stroke and the column is the number of components, so columns 0 and 2 are
    // never used. Four values are passed each time and the format takes the first n: a gray fill
    // of 0.5 gives "0.5 g".
    static constexpr const char *operators[2][5] = {{"", "%g g\n", "", "%g %g %g rg\n", "%g %g %g %g k\n"},
                                                    {"", "%g G\n", "", "%g %g %g RG\n", "%g %g %g %g K\n"}};
    pdf.print(ctx, operators[which][n], values[0], values[1], values[2], values[3]);
}

} // namespace

// The bits are kept in the document, so a kind of loss is reported once per document and not once
// per device. A loss numbered 2 uses bit 4; the numbers must stay below the width of unsigned.
bool pdf::is_first_loss(pdf_writing_device &pdf, Loss loss)
{
    const unsigned bit = 1u << static_cast<unsigned>(loss);
    const bool is_first = !(pdf.doc->written_losses & bit);
    pdf.doc->written_losses |= bit;
    return is_first;
}

void pdf::put_resource(kx_context *ctx, pdf_writing_device &pdf, const char *prefix, int number, pdf_obj *object)
{
    // The longest prefix used here, "ExtGState/BlendMode", has 19 characters; with up to 11 for
    // the number and the final zero that makes 31. A longer prefix needs a larger array.
    char path[32];
    kx_snprintf(path, sizeof path, "%s%d", prefix, number);
    pdf_dict_putp(ctx, pdf.resources, path, object);
}

// Does nothing outside text, so callers can use it freely before operators that PDF does not allow
// between BT and ET.
void pdf::end_text(kx_context *ctx, pdf_writing_device &pdf)
{
    if (pdf.in_text) {
        pdf.print(ctx, "ET\n");
        pdf.in_text = false;
    }
}

// Takes over the caller's reference to buffer. With a null buffer the new level goes on writing to
// its parent's, and with a new one the q is the first thing in it. Only the level given a form
// carries it; levels pushed above start with none.
void pdf::push_level(kx_context *ctx, pdf_writing_device &pdf, kx_buffer *buffer, pdf_obj *form)
{
    kx::Ref owned{ctx, buffer};
    pdf_writing_gstate level = pdf.top();
    level.buffer = buffer ? owned.get() : pdf.top().buffer;
    level.form = form;
    pdf.levels.push(ctx, level);
    // The copied level shares its parent's pointers, so it takes references of its own for
    // drop_level to release. This follows the push, so a push that fails leaves no reference
    // behind.
    kx_keep_buffer(ctx, pdf.top().buffer);
    pdf_keep_obj(ctx, form);
    pdf.top().stroke = kx_keep_stroke_state(ctx, pdf.top().stroke);
    pdf.print(ctx, "q\n");
}

// Writes nothing. It is for callers that have written the Q themselves, and for dropping the
// device.
void pdf::drop_level(kx_context *ctx, pdf_writing_device &pdf)
{
    pdf_writing_gstate level = pdf.levels.pop();
    kx_drop_stroke_state(ctx, level.stroke);
    kx_drop_buffer(ctx, level.buffer);
    pdf_drop_obj(ctx, level.form);
}

void pdf::pop_level(kx_context *ctx, pdf_writing_device &pdf)
{
    // The Q must come before the drop, while the level's own buffer is still the output.
    pdf.print(ctx, "Q\n");
    drop_level(ctx, pdf);
}

void pdf::set_ctm(kx_context *ctx, pdf_writing_device &pdf, kx_matrix ctm)
{
    pdf_writing_gstate &level = pdf.top();
    if (kx::equal_matrices(ctm, level.ctm))
        return;
    // A transform inside BT ... ET is not allowed (ISO 32000-1, 9.4.1).
    end_text(ctx, pdf);
    // The cm operator applies its matrix ahead of the current one, so only the difference is
    // written. From a scale of 2 to the same scale with a shift of 10 in x, it is "1 0 0 1 5 0
    // cm", as the shift of 5 is doubled. The recorded matrix is inverted here, so a singular one
    // must not stay in a level that is used again.
    const kx_matrix relative = kx_concat(ctm, kx_invert_matrix(level.ctm));
    pdf.print(ctx, "%M cm\n", &relative);
    level.ctm = ctm;
}

int pdf::alpha_resource(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which)
{
    // Fill and stroke have separate entries, because each state dictionary sets just one of ca and
    // CA. The alpha is matched by its exact bits.
    const AlphaKey key{std::bit_cast<uint32_t>(alpha), which};
    if (const int *known = pdf.alphas.find(key))
        return *known;
    // The count before the insertion is the next free number: the first state is Alp0, the second
    // Alp1. Entries must not be removed, or a number would be given out twice.
    const int number = static_cast<int>(pdf.alphas.size());
    const Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 1)};
    pdf_dict_put_real(ctx, state.get(), which == fill ? PDF_NAME(ca) : PDF_NAME(CA), alpha);
    const Obj ref{ctx, pdf_add_object(ctx, pdf.doc, state.get())};
    put_resource(ctx, pdf, "ExtGState/Alp", number, ref.get());
    pdf.alphas.insert(ctx, key, number);
    return number;
}

void pdf::set_alpha(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which)
{
    if (pdf.top().alphas[which] == alpha)
        return;
    // The resource is made before the level records the alpha, so a failure there does not leave
    // the level claiming a value that was never written.
    const int number = alpha_resource(ctx, pdf, alpha, which);
    pdf.top().alphas[which] = alpha;
    pdf.print(ctx, "/Alp%d gs\n", number);
}

void pdf::set_paint(kx_context *ctx, pdf_writing_device &pdf, int which, kx_colorspace *colorspace, const float *color,
                    float alpha, const kx_color_params *params)
{
    set_alpha(ctx, pdf, alpha, which);
    set_color(ctx, pdf, which, colorspace, color, params);
}

void pdf::set_stroke_state(kx_context *ctx, pdf_writing_device &pdf, const kx_stroke_state *stroke)
{
    pdf_writing_gstate &level = pdf.top();
    const kx_stroke_state *old = level.stroke;
    // A null old state means that no stroke state has been written on this level or the ones it
    // was copied from. Width, cap, join and miter limit are then all written.
    if (old == stroke || (old && same_stroke_state(*old, *stroke)))
        return;
    if (!old || old->line_width != stroke->line_width)
        pdf.print(ctx, "%g w\n", stroke->line_width);
    if (!old || old->start_cap != stroke->start_cap)
        pdf.print(ctx, "%d J\n", pdf_cap_or_join(stroke->start_cap));
    if (!old || old->line_join != stroke->line_join)
        pdf.print(ctx, "%d j\n", pdf_cap_or_join(stroke->line_join));
    if (!old || old->miter_limit != stroke->miter_limit)
        pdf.print(ctx, "%g M\n", stroke->miter_limit);
    // PDF starts with a solid line, so without an old state an empty dash list needs no operator.
    // With one, a change to an empty list must be written to end the dashes.
    if ((old && !same_dashes(*old, *stroke)) || (!old && stroke->dash_len > 0))
        write_dashes(ctx, pdf, *stroke);
    // The new state is kept before the old one is dropped, and the level owns the reference.
    kx_drop_stroke_state(ctx, std::exchange(level.stroke, kx_keep_stroke_state(ctx, stroke)));
}

namespace {

using namespace pdf;

// Writes only the construction operators, with each point put through the given matrix. The caller
// must follow with a painting or clipping operator. The walker's functions capture nothing, so the
// device and matrix reach them through arg.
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

/// A clip stays in force after the call, so under a singular transform its points are written transformed instead.
void write_clip_path(kx_context *ctx, pdf_writing_device &pdf, const kx_path *path, kx_matrix ctm)
{
    // Recording a singular matrix would leave the next set_ctm without an inverse. The points are
    // instead brought into the level's present space, and its transform stays unchanged.
    if (is_singular(ctm))
        return write_path(ctx, pdf, path, kx_concat(ctm, kx_invert_matrix(pdf.top().ctm)));
    set_ctm(ctx, pdf, ctm);
    write_path(ctx, pdf, path, kx_identity);
}

// The slots.

void pdf_dev_close_device(kx_context *ctx, kx_device *dev)
{
    // Fonts are finished at the close because their character maps depend on all the text that was
    // shown.
    end_text(ctx, writing_device_of(dev));
    finish_composite_fonts(ctx, writing_device_of(dev));
    finish_standard_fonts(ctx, writing_device_of(dev));
}

// The path keeps its own coordinates and the transform is written as an operator, so write_path
// gets the identity.
void pdf_dev_fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    set_paint(ctx, pdf, fill, colorspace, color, alpha, params);
    with_ctm(ctx, pdf, ctm, [&] {
        write_path(ctx, pdf, path, kx_identity);
        pdf.print(ctx, even_odd ? "f*\n" : "f\n");
    });
}

void pdf_dev_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke_state,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    set_paint(ctx, pdf, stroke, colorspace, color, alpha, params);
    // The path is not transformed point by point, because the transform must also shape the pen: a
    // line of width 1 under a scale of 2 by 1 is thicker in one direction than in the other.
    with_ctm(ctx, pdf, ctm, [&] {
        set_stroke_state(ctx, pdf, stroke_state);
        write_path(ctx, pdf, path, kx_identity);
        pdf.print(ctx, "S\n");
    });
}

void pdf_dev_clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    // The level comes before the transform and the path, so that the Q from pop_clip undoes both.
    // The recorded transform goes back with it.
    push_level(ctx, pdf, nullptr, nullptr);
    write_clip_path(ctx, pdf, path, ctm);
    // W only marks the path as a clip; n ends the path without painting it, and the clip then
    // takes effect.
    pdf.print(ctx, even_odd ? "W* n\n" : "W n\n");
}

/// The clip is the area inside the path, not that of its stroke.
void pdf_dev_clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *,
                              kx_matrix ctm, kx_rect scissor)
{
    if (is_first_loss(writing_device_of(dev), Loss::stroke_clips))
        kx_warn(ctx, "pdf device does not support clipping by strokes: clipping by their paths");
    pdf_dev_clip_path(ctx, dev, path, 0, ctm, scissor);
}

void pdf_dev_end_text(kx_context *ctx, kx_device *dev)
{
    end_text(ctx, writing_device_of(dev));
}

void remember_image(kx_context *ctx, pdf_writing_device &pdf, kx_image *image, bool as_mask, pdf_obj *ref)
{
    // An image can be written both as a picture and as a stencil, but has one entry, so it is kept
    // only when the entry is new. Keeping it also stops another image from getting the same
    // address and being taken for this one.
    if (pdf.written_images.insert(ctx, image))
        kx_keep_image(ctx, image);
    pdf.written_images.find(image)->as(as_mask) = pdf_keep_obj(ctx, ref);
}

/// The image's reference, or null when it cannot be written.
pdf::Obj add_image(kx_context *ctx, pdf_writing_device &pdf, kx_image *image, bool as_mask)
{
    // The caller gets a reference of its own, apart from the one in the table. An image written
    // earlier only in the other form has an empty slot here and is added again.
    if (pdf::WrittenImage *written = pdf.written_images.find(image))
        if (pdf_obj *ref = written->as(as_mask))
            return {ctx, pdf_keep_obj(ctx, ref)};
    pdf::Obj ref;
    // If the image cannot be added, ref stays null and nothing is remembered, so a later use tries
    // again.
    kx::contain_damage(ctx, [&] { ref = {ctx, pdf_add_image(ctx, pdf.doc, image, as_mask)}; });
    if (!ref)
        kx_warn(ctx, "pdf_add_image: problem adding image resource");
    else
        remember_image(ctx, pdf, image, as_mask, ref.get());
    return ref;
}

void name_image(kx_context *ctx, pdf_writing_device &pdf, pdf_obj *ref)
{
    // The object number serves as the name, so object 12 is /Img12, matching what the callers
    // print. The set keeps the resource from being put twice.
    const int num = pdf_to_num(ctx, ref);
    if (pdf.images.contains(num))
        return;
    put_resource(ctx, pdf, "XObject/Img", num, ref);
    pdf.images.insert(ctx, num);
}

/// Image space has its origin at the top left corner, PDF's at the bottom left.
kx_matrix flipped(kx_matrix ctm)
{
    // A point (x, y) goes to (x, 1 - y) before ctm applies: PDF's (0, 0), the bottom left, lands
    // where ctm puts the image's (0, 1).
    return kx_pre_translate(kx_pre_scale(ctm, 1, -1), 0, -1);
}

void pdf_dev_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                        const kx_color_params *)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    const pdf::Obj ref = add_image(ctx, pdf, image, false);
    if (!ref)
        return;
    // PDF paints images with the fill alpha; there is no separate one for them.
    set_alpha(ctx, pdf, alpha, fill);
    with_ctm(ctx, pdf, flipped(ctm), [&] { pdf.print(ctx, "/Img%d Do\n", pdf_to_num(ctx, ref.get())); });
    name_image(ctx, pdf, ref.get());
}

void pdf_dev_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                             const float *color, float alpha, const kx_color_params *params)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    const pdf::Obj ref = add_image(ctx, pdf, image, true);
    if (!ref)
        return;
    // The level confines the colour and transform to this one stencil. It is dropped right after
    // the drawing, so its matrix is never inverted, even when singular.
    push_level(ctx, pdf, nullptr, nullptr);
    set_paint(ctx, pdf, fill, colorspace, color, alpha, params);
    set_ctm(ctx, pdf, flipped(ctm));
    pdf.print(ctx, "/Img%d Do Q\n", pdf_to_num(ctx, ref.get()));
    // The Q is already written after Do, so pop_level would write a second one and unbalance the
    // stream.
    drop_level(ctx, pdf);
    name_image(ctx, pdf, ref.get());
}

void pdf_dev_clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *, kx_matrix, kx_rect)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    if (is_first_loss(pdf, Loss::image_mask_clips))
        kx_warn(ctx, "pdf device does not support clipping by image masks: leaving out the clips");
    end_text(ctx, pdf);
    // The level is pushed although nothing is clipped, because the caller still sends a pop_clip
    // for it. Without it, that call would remove an outer clip.
    push_level(ctx, pdf, nullptr, nullptr);
}

/// The first level is the caller's and stays.
void pdf_dev_pop_clip(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    if (pdf.levels.count() > 1)
        pop_level(ctx, pdf);
    else
        kx_warn(ctx, "unexpected pop clip");
}

void pdf_dev_fill_shade(kx_context *ctx, kx_device *dev, kx_shade *, kx_matrix, float, const kx_color_params *)
{
    if (is_first_loss(writing_device_of(dev), Loss::shadings))
        kx_warn(ctx, "pdf device does not support shadings: leaving them out");
    pdf_dev_end_text(ctx, dev);
}

int pdf_dev_begin_tile(kx_context *ctx, kx_device *dev, kx_rect, kx_rect, float, float, kx_matrix, int)
{
    // No level or form is opened for a tile, so what is drawn before end_tile goes into the
    // current output like any other drawing.
    end_text(ctx, writing_device_of(dev));
    return 0;
}

void pdf_dev_drop_device(kx_context *ctx, kx_device *dev)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    // Levels are dropped without writing Q, so the contents stay as they were. The entries of each
    // table give up their references before the table itself is released.
    while (!pdf.levels.empty())
        drop_level(ctx, pdf);
    pdf.levels.release(ctx);
    for (const auto &entry : pdf.fonts) {
        kx_drop_font(ctx, entry.key);
        kx_free(ctx, entry.value.characters);
    }
    for (const StandardFont &resource : pdf.standard_fonts)
        pdf_drop_obj(ctx, resource.dict);
    pdf.standard_fonts.release(ctx);
    pdf.glyph_texts.release(ctx);
    pdf.fonts.release(ctx);
    for (const GroupEntry &entry : pdf.groups) {
        kx_drop_colorspace(ctx, entry.colorspace);
        pdf_drop_obj(ctx, entry.group);
    }
    pdf.groups.release(ctx);
    pdf.images.release(ctx);
    for (const auto &entry : pdf.written_images) {
        kx_drop_image(ctx, entry.key);
        pdf_drop_obj(ctx, entry.value.picture);
        pdf_drop_obj(ctx, entry.value.stencil);
    }
    pdf.written_images.release(ctx);
    pdf.alphas.release(ctx);
    pdf.blendmodes.release(ctx);
    pdf.painted.release(ctx);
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
    set_text_slots(dev);
    dev.fill_shade = pdf_dev_fill_shade;
    dev.fill_image = pdf_dev_fill_image;
    dev.fill_image_mask = pdf_dev_fill_image_mask;
    dev.clip_image_mask = pdf_dev_clip_image_mask;
    dev.pop_clip = pdf_dev_pop_clip;
    set_transparency_slots(dev);
    dev.begin_tile = pdf_dev_begin_tile;
    // As begin_tile opens nothing, ending a tile only has to end open text.
    dev.end_tile = pdf_dev_end_text;
}

} // namespace

kx_device *pdf_new_pdf_device(kx_context *ctx, pdf_document *doc, kx_matrix topctm, kx_rect, pdf_obj *resources,
                              kx_buffer *buffer)
{
    kx::Ref dev{ctx, kx::new_device<pdf_writing_device>(ctx)};
    set_slots(*dev);
    // No reference to the document is taken here or dropped later, so it must outlive the device.
    dev->doc = doc;
    dev->resources = pdf_keep_obj(ctx, resources);
    kx_colorspace *gray = kx_device_gray(ctx);
    // The first level has no form and no stroke state, and its colour spaces and alphas match
    // PDF's initial state, so those defaults need no operators.
    dev->levels.push(ctx, {.ctm = kx_identity, .colorspaces = {gray, gray}, .alphas = {1, 1}, .font = -1});
    dev->top().buffer = buffer ? kx_keep_buffer(ctx, buffer) : kx_new_buffer(ctx, first_buffer_size);
    // The recorded transform stays identity, so topctm lies beneath everything that set_ctm writes
    // and is never undone by it. Recording it would make the next set_ctm cancel it.
    if (!kx::equal_matrices(topctm, kx_identity))
        dev->print(ctx, "%M cm\n", &topctm);
    return dev.release();
}

// The caller owns the resources and contents it gets back, and the device holds its own references
// to both and fills them as it draws. They are complete only once the device is closed.
kx_device *pdf_page_write(kx_context *ctx, pdf_document *doc, kx_rect mediabox, pdf_obj **resources,
                          kx_buffer **contents)
{
    pdf::Obj new_resources{ctx, pdf_new_dict(ctx, doc, 0)};
    kx::Ref new_contents{ctx, kx_new_buffer(ctx, 0)};
    // Turns y from downwards to upwards: for a mediabox of 0 0 595 842, the device's (0, 0) at the
    // top left becomes (0, 842).
    const kx_matrix flip = {1, 0, 0, -1, 0 - mediabox.x0, mediabox.y1}; // Never -0.
    // The results are handed over only after this succeeds; if it throws, the caller's pointers
    // are untouched and both new objects are dropped.
    kx_device *dev = pdf_new_pdf_device(ctx, doc, flip, mediabox, new_resources.get(), new_contents.get());
    *resources = new_resources.release();
    *contents = new_contents.release();
    return dev;
}
