/*
 * Gives pages their own copies of what they inherit, and then deletes those entries from the nodes
 * of the page tree. FlatPageTree walks the tree without recursion and lists its nodes, and for
 * each page its place in a Kids array and its depth. The pages have to be done before the nodes,
 * since the lookup climbs through nodes that must still hold their entries. A flag on the document
 * makes later calls return at once.
 */
#include "pdf/edit/save/page_resources.h"

#include "kelvo/pdf/save.h"
#include "pdf/file/page/page.h"

namespace {

// Copying and deleting share this list, as a key that was only deleted would be lost to the pages
// below.
auto inherited_keys()
{
    return std::array{PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(BleedBox),
                      PDF_NAME(TrimBox),   PDF_NAME(ArtBox),   PDF_NAME(Rotate)};
}

/// A container is part of one numbered object, so what a page inherits is copied.
void put_copy(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_deep_copy_obj(ctx, value));
}

/// The nearest node that has the key, as a reader looks it up (ISO 32000-1, 7.7.3.4). A page's own Resources thus hide
/// its ancestors' whole, and are never merged with them.
pdf_obj *nearest_with_key(kx_context *ctx, pdf_obj *page, int depth, pdf_obj *key)
{
    // The depth bounds the climb, so a loop of Parent entries ends. A page right below the root
    // has depth 1: the page and one ancestor are looked at.
    for (pdf_obj *node = page; node && depth >= 0; node = pdf_dict_get(ctx, node, PDF_NAME(Parent)), --depth) {
        if (pdf_dict_get(ctx, node, key))
            return node;
    }
    return nullptr;
}

void localise_page(kx_context *ctx, pdf_obj *page, int depth)
{
    for (pdf_obj *key : inherited_keys()) {
        pdf_obj *node = nearest_with_key(ctx, page, depth, key);
        pdf_obj *value = pdf::resolve(ctx, pdf_dict_get(ctx, node, key));
        // A page's own Resources stay as they are, but its own boxes and Rotate are put back
        // resolved, so a reference there gives way to a direct copy.
        if (value && (node != page || key != PDF_NAME(Resources)))
            put_copy(ctx, page, key, value);
    }
    if (!pdf_is_dict(ctx, pdf_dict_get(ctx, page, PDF_NAME(Resources))))
        pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 2);
}

void pdf_localise_node(kx_context *ctx, pdf_obj *node)
{
    for (pdf_obj *key : inherited_keys())
        pdf_dict_del(ctx, node, key);
}

} // namespace

pdf::FlatPageTree::FlatPageTree(kx_context *ctx, pdf_document *doc) : nodes{ctx}, pages{ctx}
{
    Visited entered{ctx};
    kx::Vector<Leaf> path{ctx};
    const auto enter = [&](pdf_obj *node) {
        if (!pdf_is_dict(ctx, node) || !entered.first_visit(node))
            return;
        nodes.push(node);
        // A Kids array counts as visited too, so two nodes that share one do not list its pages
        // twice.
        if (pdf_obj *kids = resolve(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))); entered.first_visit(kids))
            path.push({kids, 0, path.count() + 1});
    };

    if (pdf_obj *root = catalog(ctx, doc, PDF_NAME(Pages)); !has_name(ctx, root, PDF_NAME(Type), PDF_NAME(Page)))
        enter(root);
    while (!path.empty()) {
        const Leaf place = path.back();
        // Advanced before `enter`, which may push to `path`; `place` is a copy for the same
        // reason.
        ++path.back().index;
        pdf_obj *kid = pdf_array_get(ctx, place.kids, place.index);
        if (place.index >= pdf_array_len(ctx, place.kids))
            path.pop();
        else if (pdf_is_page_tree_node(ctx, kid))
            enter(kid);
        else if (pdf_is_dict(ctx, kid))
            pages.push(place);
    }
}

void pdf_localise_page_resources(kx_context *ctx, pdf_document *doc)
{
    if (doc->resources_localised)
        return;
    const pdf::FlatPageTree tree{ctx, doc};
    for (const auto [kids, index, depth] : tree.pages)
        localise_page(ctx, pdf_array_get(ctx, kids, index), depth);
    for (pdf_obj *node : tree.nodes)
        pdf_localise_node(ctx, node);
    // Set last, so that a call that throws midway leaves the work to be done again.
    doc->resources_localised = true;
}
