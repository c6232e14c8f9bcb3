// How the PDF-writing device writes soft masks and transparency groups: as form XObjects that it fills level by level.

#include "kelvo/blend.h"
#include "kelvo/pdf/xref.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

namespace {

using namespace pdf;

// Writes each soft mask and transparency group as a form XObject holding whatever the device draws
// between the begin call and its end call. A begin call creates the form, names it in the
// resources, writes the operators that use it to the current output, and then pushes a level with
// its own buffer, so later drawing goes there. The end call pops that level and stores the buffer
// as the form's stream. Calls must nest, because an end call looks only at the top level.
constexpr int form_buffer_size = 1024;
/// A form's box for an area without bounds, which PDF cannot express.
constexpr kx_rect unbounded = {-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};

// The choice goes by the kind of space alone. For a kind other than gray, RGB and CMYK, the null
// result makes group_dictionary leave out the CS entry.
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

// The result is borrowed: pdf.groups owns the reference until the device is dropped, so callers
// must not drop it.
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
    // The list compares colour spaces by address, so it holds a reference. The address of a freed
    // space could be reused by another one, which would then match the wrong entry.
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
    put_resource(ctx, pdf, "XObject/Fm", made.number, made.ref.get());
    // The counter moves once the resource is in place, so each form gets a name of its own: with
    // next_form at 3 the resource is XObject/Fm3, and the next form is Fm4.
    ++pdf.next_form;
    return made;
}

/// Opens the level that fills a form. Its box is in device space, and what it draws starts at full alpha.
void push_form_level(kx_context *ctx, pdf_writing_device &pdf, pdf_obj *form)
{
    // push_level takes over the new buffer and copies the current level, so the form starts with
    // the transform and colours around it. Both callers set the transform to identity first, which
    // is what puts the form in device space.
    push_level(ctx, pdf, kx_new_buffer(ctx, form_buffer_size), form);
    pdf.top().alphas[fill] = pdf.top().alphas[stroke] = 1;
}

/// Closes the level that fills a form, and makes what it wrote the form's contents. The first level fills none.
void pop_form_level(kx_context *ctx, pdf_writing_device &pdf, const char *unmatched)
{
    // A level pushed by a clip has no form either, so clips opened inside a form must be popped
    // before its end call.
    if (!pdf.top().form) {
        kx_warn(ctx, "%s", unmatched);
        return;
    }
    end_text(ctx, pdf);
    // Both references are taken before the pop, which drops the level's own. The pop still writes
    // the closing Q to this buffer, so the stream is stored only afterwards.
    const kx::Ref contents{ctx, kx_keep_buffer(ctx, pdf.out())};
    const pdf::Obj form = kx::share(ctx, pdf.top().form);
    pop_level(ctx, pdf);
    pdf_update_stream(ctx, pdf.doc, form.get(), contents.get(), 0);
}

void pdf_dev_begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                        const float *backdrop, const kx_color_params *)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    // in_text belongs to the device and not to a level, so text left open here would get its ET in
    // the form's buffer instead of this one.
    end_text(ctx, pdf);
    const Form form = new_form(ctx, pdf, area, colorspace, false, false, 1);

    const pdf::Obj mask{ctx, pdf_new_dict(ctx, pdf.doc, 4)};
    pdf_dict_put(ctx, mask.get(), PDF_NAME(Type), PDF_NAME(Mask));
    pdf_dict_put(ctx, mask.get(), PDF_NAME(S), luminosity ? PDF_NAME(Luminosity) : PDF_NAME(Alpha));
    pdf_dict_put(ctx, mask.get(), PDF_NAME(G), form.ref.get());
    // BC takes one number per component, so three for RGB, and backdrop must hold at least that
    // many.
    pdf_obj *backdrop_color = pdf_dict_put_array(ctx, mask.get(), PDF_NAME(BC), kx_colorspace_n(ctx, colorspace));
    for (int i = 0; i < kx_colorspace_n(ctx, colorspace); ++i)
        pdf_array_push_real(ctx, backdrop_color, backdrop[i]);

    const pdf::Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 5)};
    pdf_dict_put(ctx, state.get(), PDF_NAME(Type), PDF_NAME(ExtGState));
    pdf_dict_put_drop(ctx, state.get(), PDF_NAME(SMask), pdf_add_object(ctx, pdf.doc, mask.get()));
    const pdf::Obj state_ref{ctx, pdf_add_object(ctx, pdf.doc, state.get())};
    put_resource(ctx, pdf, "ExtGState/SM", pdf.next_soft_mask, state_ref.get());

    // The mask's group is drawn in the space in force when the mask is set (ISO 32000-1, 11.6.5.2), and the mask
    // lasts until the pop_clip that matches it.
    set_ctm(ctx, pdf, kx_identity);
    push_level(ctx, pdf, nullptr, nullptr);
    pdf.print(ctx, "/SM%d gs\n", pdf.next_soft_mask++);
    push_form_level(ctx, pdf, form.ref.get());
}

void pdf_dev_end_mask(kx_context *ctx, kx_device *dev)
{
    pop_form_level(ctx, writing_device_of(dev), "end_mask without begin_mask");
}

void pdf_dev_begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                         int knockout, int blendmode, float alpha)
{
    pdf_writing_device &pdf = writing_device_of(dev);
    end_text(ctx, pdf);
    const Form form = new_form(ctx, pdf, area, colorspace, isolated, knockout, alpha);
    // A mode's state is added once per device and named by the mode's number: mode 3 is
    // /BlendMode3 at each use.
    if (!pdf.blendmodes.contains(blendmode)) {
        const pdf::Obj state{ctx, pdf_new_dict(ctx, pdf.doc, 2)};
        pdf_dict_put(ctx, state.get(), PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_name(ctx, state.get(), PDF_NAME(BM), kx_blendmode_name(blendmode));
        put_resource(ctx, pdf, "ExtGState/BlendMode", blendmode, state.get());
        pdf.blendmodes.insert(ctx, blendmode);
    }
    // The blend mode and alpha apply to this group only; painting a form takes the fill alpha (ISO 32000-1, 11.6.4.4).
    set_ctm(ctx, pdf, kx_identity);
    // This q and its Q are written without pushing a level. What is set between them ends at Q, so
    // the level's recorded alphas must stay as they are, which is why alpha_resource is called
    // here and not set_alpha.
    pdf.print(ctx, "q\n/BlendMode%d gs\n", blendmode);
    if (alpha != 1)
        pdf.print(ctx, "/Alp%d gs\n", alpha_resource(ctx, pdf, alpha, fill));
    // The form is painted by name while its contents are still to come: end_group fills the same
    // object later.
    pdf.print(ctx, "/Fm%d Do\nQ\n", form.number);
    push_form_level(ctx, pdf, form.ref.get());
}

void pdf_dev_end_group(kx_context *ctx, kx_device *dev)
{
    pop_form_level(ctx, writing_device_of(dev), "end_group without begin_group");
}

} // namespace

void pdf::set_transparency_slots(kx_device &dev)
{
    dev.begin_mask = pdf_dev_begin_mask;
    dev.end_mask = pdf_dev_end_mask;
    dev.begin_group = pdf_dev_begin_group;
    dev.end_group = pdf_dev_end_group;
}
