/*
 * Reads the entries of form XObjects, and creates forms or rewrites them in place. Creating and
 * updating share describe_form, so both leave the box, matrix and resources in the same state.
 */
#include "kelvo/pdf/xobject.h"

#include "kelvo/pdf/resources.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

namespace {

// Type, Subtype, BBox, Matrix and Resources, the last only when the caller gives resources.
constexpr int entries_of_new_form = 5;

pdf_obj *group_entry(kx_context *ctx, pdf_obj *form, pdf_obj *key)
{
    return pdf::get(ctx, form, PDF_NAME(Group), key);
}

void describe_form(kx_context *ctx, pdf_obj *form, kx_rect bbox, kx_matrix matrix, pdf_obj *resources)
{
    pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), bbox);
    pdf_dict_put_matrix(ctx, form, PDF_NAME(Matrix), matrix);
    // The deletion matters for an update: the new contents would otherwise be read with the
    // resources of the old ones.
    if (resources)
        pdf_dict_put(ctx, form, PDF_NAME(Resources), resources);
    else
        pdf_dict_del(ctx, form, PDF_NAME(Resources));
}

} // namespace

pdf_obj *pdf_xobject_resources(kx_context *ctx, pdf_obj *form)
{
    return pdf_dict_get(ctx, form, PDF_NAME(Resources));
}

kx_rect pdf_xobject_bbox(kx_context *ctx, pdf_obj *form)
{
    return pdf_dict_get_rect(ctx, form, PDF_NAME(BBox));
}

kx_matrix pdf_xobject_matrix(kx_context *ctx, pdf_obj *form)
{
    return pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix));
}

int pdf_xobject_transparency(kx_context *ctx, pdf_obj *form)
{
    return pdf_name_eq(ctx, group_entry(ctx, form, PDF_NAME(S)), PDF_NAME(Transparency));
}

// Does not look at the S entry, so ask pdf_xobject_transparency as well where the kind of group
// matters.
int pdf_xobject_isolated(kx_context *ctx, pdf_obj *form)
{
    return pdf_to_bool(ctx, group_entry(ctx, form, PDF_NAME(I)));
}

int pdf_xobject_knockout(kx_context *ctx, pdf_obj *form)
{
    return pdf_to_bool(ctx, group_entry(ctx, form, PDF_NAME(K)));
}

kx_colorspace *pdf_xobject_colorspace(kx_context *ctx, pdf_obj *form)
{
    pdf_obj *description = group_entry(ctx, form, PDF_NAME(CS));
    if (!description)
        return nullptr;
    // Stays null if loading throws, so a null result means either no CS entry or one that could
    // not be loaded.
    kx_colorspace *colorspace = nullptr;
    kx::contain_damage(
        ctx, [&] { colorspace = pdf_load_colorspace(ctx, description); }, "cannot load xobject colorspace");
    return colorspace;
}

pdf_obj *pdf_new_xobject(kx_context *ctx, pdf_document *doc, kx_rect bbox, kx_matrix matrix, pdf_obj *resources,
                         kx_buffer *contents)
{
    const pdf::Obj form{ctx, pdf_new_dict(ctx, doc, entries_of_new_form)};
    // Only a new form gets Type and Subtype. An update relies on finding them there.
    pdf_dict_put(ctx, form.get(), PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, form.get(), PDF_NAME(Subtype), PDF_NAME(Form));
    describe_form(ctx, form.get(), bbox, matrix, resources);
    return pdf_add_stream(ctx, doc, contents, form.get(), false);
}

void pdf_update_xobject(kx_context *ctx, pdf_document *doc, pdf_obj *form, kx_rect bbox, kx_matrix matrix,
                        pdf_obj *resources, kx_buffer *contents)
{
    // Entries other than these three, such as Group, are kept. If this step throws, the old
    // contents have not been replaced yet.
    describe_form(ctx, form, bbox, matrix, resources);
    pdf_update_stream(ctx, doc, form, contents, false);
}
