// Name trees (ISO 32000-1, 7.9.6).
#include "pdf/file/navigation/name_tree.h"

#include "kelvo/pdf/navigation.h"

namespace {

constexpr int flat_tree_capacity = 100;

/// Halves the indexes below `count` until `direction` says 0 for one; it says less for "further left". Else -1.
int find_by_halving(int count, auto direction)
{
    for (int low = 0, high = count - 1; low <= high;) {
        const int middle = low + (high - low) / 2;
        const int order = direction(middle);
        if (order == 0)
            return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

pdf_obj *find_kid(kx_context *ctx, pdf_obj *kids, pdf_obj *needle)
{
    const int index = find_by_halving(pdf_array_len(ctx, kids), [=](int i) {
        pdf_obj *limits = pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(Limits));
        if (pdf_objcmp_resolve(ctx, needle, pdf_array_get(ctx, limits, 0)) < 0)
            return -1;
        return pdf_objcmp_resolve(ctx, needle, pdf_array_get(ctx, limits, 1)) > 0 ? 1 : 0;
    });
    return pdf_array_get(ctx, kids, index);
}

pdf_obj *find_pair(kx_context *ctx, pdf_obj *names, pdf_obj *needle)
{
    const int count = pdf_array_len(ctx, names) / 2;
    const auto compare = [=](int pair) { return pdf_objcmp_resolve(ctx, needle, pdf_array_get(ctx, names, 2 * pair)); };
    int found = find_by_halving(count, compare);

    // Some producers do not sort their names.
    for (int pair = 0; found < 0 && pair < count; ++pair) {
        if (compare(pair) == 0)
            found = pair;
    }
    return found < 0 ? nullptr : pdf_array_get(ctx, names, 2 * found + 1);
}

pdf_obj *pdf_name_tree_lookup(kx_context *ctx, pdf_obj *node, pdf_obj *needle)
{
    pdf::Visited path{ctx};
    for (int depth = 0; depth < pdf::max_nesting; ++depth) {
        pdf_obj *kid = find_kid(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)), needle);
        if (!kid || !path.first_visit(node))
            break;
        node = kid;
    }
    return find_pair(ctx, pdf::resolve(ctx, pdf_dict_get(ctx, node, PDF_NAME(Names))), needle);
}

void visit_pairs(kx_context *ctx, pdf_obj *names, pdf::NameVisitor visit)
{
    for (int i = 0; i + 1 < pdf_array_len(ctx, names); i += 2) {
        pdf_obj *key = pdf::resolve(ctx, pdf_array_get(ctx, names, i));
        if (pdf_is_string(ctx, key) || pdf_is_name(ctx, key))
            visit(key, pdf_array_get(ctx, names, i + 1));
    }
}

void pdf_name_tree_flatten(kx_context *ctx, pdf::NameVisitor visit, pdf::Visited &seen, pdf_obj *node, int depth)
{
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (depth < pdf::max_nesting && seen.first_visit(kids)) {
        for (pdf_obj *kid : pdf::items(ctx, kids))
            pdf_name_tree_flatten(ctx, visit, seen, kid, depth + 1);
    }
    if (pdf_obj *names = pdf_dict_get(ctx, node, PDF_NAME(Names)); seen.first_visit(names))
        visit_pairs(ctx, names, visit);
}

} // namespace

void pdf::for_each_name(kx_context *ctx, pdf_obj *root, NameVisitor visit)
{
    Visited seen{ctx};
    pdf_name_tree_flatten(ctx, visit, seen, root, 0);
}

pdf_obj *pdf_lookup_name(kx_context *ctx, pdf_document *doc, pdf_obj *tree, pdf_obj *name)
{
    return pdf_name_tree_lookup(ctx, pdf::catalog(ctx, doc, PDF_NAME(Names), tree), name);
}

pdf_obj *pdf_lookup_dest(kx_context *ctx, pdf_document *doc, pdf_obj *name)
{
    name = pdf::resolve(ctx, name);
    pdf_obj *dests = pdf::catalog(ctx, doc, PDF_NAME(Dests));
    pdf_obj *dest =
        pdf_is_name(ctx, name) ? pdf_dict_get(ctx, dests, name) : pdf_dict_gets(ctx, dests, pdf_to_str_buf(ctx, name));
    return dest ? dest : pdf_lookup_name(ctx, doc, PDF_NAME(Dests), name);
}

pdf_obj *pdf_load_name_tree(kx_context *ctx, pdf_document *doc, pdf_obj *tree)
{
    pdf_obj *root = pdf::catalog(ctx, doc, PDF_NAME(Names), tree);
    if (!pdf_is_dict(ctx, root))
        return nullptr;
    pdf::DictBuilder flat{ctx, doc, flat_tree_capacity};
    pdf::for_each_name(ctx, root, [&](pdf_obj *key, pdf_obj *value) {
        pdf::Obj name = pdf_is_name(ctx, key) ? kx::share(ctx, key) : pdf::new_name(ctx, pdf_to_text_string(ctx, key));
        flat.put(std::move(name), kx::share(ctx, value));
    });
    return flat.finish().release();
}
