// The document outline (ISO 32000-1, 12.3.3).
#include "kelvo/pdf/page_tree.h"
#include "pdf/file/navigation/links.h"
#include "runtime/error.h"

namespace {

/// The page of an internal target, or -1 when the document has no such page: one bad item costs only itself.
int target_page(kx_context *ctx, pdf_document *doc, int page_count, kx_outline &item)
{
    // The page starts at -1 so that a resolver that throws leaves a value no page can have.
    int page = -1;
    const auto failure =
        kx::contain_damage(ctx, [&] { page = pdf_resolve_link(ctx, doc, item.uri, &item.x, &item.y); });
    // The resolver's answer is checked against the real number of pages: in a document of 10
    // pages, page 9 is accepted and page 10 is refused.
    if (!failure && page < page_count)
        return page;
    kx_warn(ctx, "outline item '%s' names a missing page", item.title ? item.title : "");
    // The resolver may have filled in a position before the page was refused, and a target that is
    // missing must not carry one.
    item.x = item.y = 0;
    return -1;
}

void read_item(kx_context *ctx, pdf_document *doc, int page_count, pdf_obj *dict, kx_outline &item)
{
    if (pdf_obj *title = pdf_dict_get(ctx, dict, PDF_NAME(Title)))
        item.title = pdf_new_utf8_from_pdf_string_obj(ctx, title);
    // The item takes over the string and the outline frees it. This has to come before
    // target_page, which reads the target from the item.
    item.uri = pdf::target_of(ctx, doc, dict, pdf_dict_get(ctx, dict, PDF_NAME(A)), -1).release();
    const bool is_internal = item.uri && !pdf::is_absolute_uri(ctx, item.uri);
    item.page = is_internal ? target_page(ctx, doc, page_count, item) : -1;
}

/// Links each item in at once, so that the owner of the tree frees it when there is an error.
void pdf_load_outline_items(kx_context *ctx, pdf_document *doc, int page_count, pdf::Visited &seen, pdf_obj *dict,
                            kx_outline **link, int depth)
{
    // Siblings are walked in this loop and only children recurse, so a long list costs no stack.
    // All levels share `seen`: a Next or First that leads back to an earlier item ends the list
    // there.
    for (; pdf_is_dict(ctx, dict) && seen.first_visit(dict); dict = pdf_dict_get(ctx, dict, PDF_NAME(Next))) {
        kx_outline &item = *(*link = kx_new_outline(ctx));
        // From here on the next sibling is hung on this item, even if reading the item throws.
        link = &item.next;
        read_item(ctx, doc, page_count, dict, item);
        if (pdf_obj *first_child = pdf_dict_get(ctx, dict, PDF_NAME(First))) {
            item.is_open = pdf_dict_get_int(ctx, dict, PDF_NAME(Count)) > 0;
            // At the depth limit the children are left out, but the walk goes on with the
            // siblings.
            if (depth < pdf::max_nesting)
                pdf_load_outline_items(ctx, doc, page_count, seen, first_child, &item.down, depth + 1);
        }
    }
}

} // namespace

kx_outline *pdf_load_outline(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *first = pdf::catalog(ctx, doc, PDF_NAME(Outlines), PDF_NAME(First));
    if (!first)
        return nullptr;
    // Set up before the load, so that the page tree is dropped on every way out, a failed load
    // included.
    const kx::Defer drop_map{[=] { pdf_drop_page_tree(ctx, doc); }};
    pdf_load_page_tree(ctx, doc);

    kx_outline *outline = nullptr;
    // The capture is by reference, so this frees whatever has been linked under the root by the
    // time of an error.
    kx::Defer undo{[&] { kx_drop_outline(ctx, outline); }};
    pdf::Visited seen{ctx};
    pdf_load_outline_items(ctx, doc, pdf_count_pages(ctx, doc), seen, first, &outline, 1);
    undo.dismiss();
    return outline;
}
