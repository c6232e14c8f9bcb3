/*
 * Walks form fields up through Parent and down through Kids, and builds or resolves the dotted
 * names by which they are addressed. Upward, one list of ancestors serves both the full name and
 * the search for the nearest field with a T. Downward, a work list hands one dictionary after
 * another to a callback. Both directions record what they have met in a Visited set, so a cycle in
 * a damaged file ends the walk.
 */
#include "pdf/edit/form/field_tree.h"

#include "kelvo/pdf/stream.h"
#include "runtime/buffer.h"

namespace {

/// The field and its ancestors, nearest first.
kx::Vector<pdf_obj *> lineage_of(kx_context *ctx, pdf_obj *field)
{
    kx::Vector<pdf_obj *> lineage{ctx};
    pdf::Visited visited{ctx};
    for (; field && visited.first_visit(field); field = pdf_dict_get(ctx, field, PDF_NAME(Parent)))
        lineage.push(field);
    return lineage;
}

/// The names as text, root first, joined with dots.
char *join_names(kx_context *ctx, pdf_obj *field)
{
    kx::Vector<char> joined{ctx};
    // The lineage starts with the field itself, so popping from its end gives the root first.
    for (auto lineage = lineage_of(ctx, field); !lineage.empty();) {
        const std::string_view part = pdf_to_text_string(ctx, pdf_dict_get(ctx, lineage.pop(), PDF_NAME(T)));
        // A field without a T adds neither text nor dot: "a", no name and "b" give "a.b", not
        // "a..b".
        if (!part.empty() && !joined.empty())
            joined.push('.');
        joined.append(part);
    }
    joined.push('\0');
    return joined.detach().data();
}

/// A part matches a name as its text, or as the bytes of the file for callers who pass those.
pdf_obj *find_by_name(kx_context *ctx, pdf_obj *fields, std::string_view name)
{
    for (pdf_obj *field : pdf::items(ctx, fields)) {
        pdf_obj *title = pdf_dict_get(ctx, field, PDF_NAME(T));
        if (pdf_to_text_string(ctx, title) == name || pdf::string_of(ctx, title) == name)
            return field;
    }
    // When siblings share a name, the loop above has already returned the first of them in array
    // order.
    return nullptr;
}

} // namespace

namespace pdf {

pdf_obj *form_fields(kx_context *ctx, pdf_document *doc)
{
    return catalog(ctx, doc, PDF_NAME(AcroForm), PDF_NAME(Fields));
}

bool is_widget(kx_context *ctx, pdf_obj *field)
{
    // Only a missing Kids makes a leaf; a field with an empty Kids array still counts as an inner
    // node.
    return !pdf_dict_get(ctx, field, PDF_NAME(Kids));
}

void for_each_field(kx_context *ctx, pdf_obj *root, Visited &visited, kx::FunctionRef<void(pdf_obj *)> visit)
{
    // A work list instead of recursion, so deeply nested fields cannot use up the call stack.
    kx::Vector<Obj> pending{ctx};
    pending.push(kx::share(ctx, root));
    while (!pending.empty()) {
        const Obj field = pending.pop();
        if (!pdf_is_dict(ctx, field.get()) || !visited.first_visit(field.get()))
            continue;
        visit(field.get());

        // Kids is read after the callback has run, so the walk follows whatever array the callback
        // left there.
        pdf_obj *kids = resolve(ctx, pdf_dict_get(ctx, field.get(), PDF_NAME(Kids)));
        // The array is marked as well as the fields, so one that two parents share is walked once.
        if (!pdf_is_array(ctx, kids) || !visited.first_visit(kids))
            continue;
        // Pushed last to first because pop takes the newest: kids 0, 1, 2 are visited in that
        // order, each with all below it before the next.
        for (int i = pdf_array_len(ctx, kids); i-- > 0;)
            pending.push(kx::share(ctx, pdf_array_get(ctx, kids, i)));
    }
}

void for_each_field(kx_context *ctx, pdf_obj *root, kx::FunctionRef<void(pdf_obj *)> visit)
{
    Visited visited{ctx};
    for_each_field(ctx, root, visited, visit);
}

kx::Owned<char> decoded_full_name(kx_context *ctx, pdf_obj *field)
{
    return kx::own(ctx, join_names(ctx, field));
}

} // namespace pdf

pdf_obj *pdf_form_find_by_path(kx_context *ctx, pdf_document *, pdf_obj *fields, const char *name)
{
    // For "a.b", the first round looks for "a" in `fields` and the second for "b" in the Kids of
    // what it found. Without a dot, substr takes all that is left, and that round is the last.
    for (std::string_view rest = name;;) {
        const size_t dot = rest.find('.');
        pdf_obj *field = find_by_name(ctx, fields, rest.substr(0, dot));
        if (!field || dot == rest.npos)
            return field;
        fields = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        rest.remove_prefix(dot + 1);
    }
}

char *pdf_form_full_name(kx_context *ctx, pdf_document *, pdf_obj *field)
{
    return join_names(ctx, field);
}

pdf_obj *pdf_form_titled_ancestor(kx_context *ctx, pdf_document *, pdf_obj *field)
{
    // The lineage begins with the field, so one with a T of its own is its own answer.
    for (pdf_obj *ancestor : lineage_of(ctx, field)) {
        if (pdf_dict_get(ctx, ancestor, PDF_NAME(T)))
            return ancestor;
    }
    return nullptr;
}

pdf_obj *pdf_get_inheritable(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *key)
{
    // The nearest value wins; the form's own entry under the same key is only the fallback.
    pdf_obj *value = pdf_dict_get_inheritable(ctx, field, key);
    return value ? value : pdf::catalog(ctx, doc, PDF_NAME(AcroForm), key);
}

char *pdf_get_string_or_stream(kx_context *ctx, pdf_document *, pdf_obj *obj)
{
    if (pdf_is_string(ctx, obj))
        return kx::copy_string(ctx, pdf::string_of(ctx, obj));
    if (!pdf_is_stream(ctx, obj))
        return nullptr;
    // The stream's bytes are copied as they are, without conversion to UTF-8, and the buffer is
    // released on return.
    const kx::Ref contents{ctx, pdf_load_stream(ctx, obj)};
    return kx::copy_string(ctx, kx::text_of(contents.get()));
}

void pdf_form_mark_tree_dirty(kx_context *ctx, pdf_document *, pdf_obj *field)
{
    pdf::for_each_field(ctx, field, [&](pdf_obj *node) { pdf_dirty_obj(ctx, node); });
}
