// The page tree (ISO 32000-1, 7.7.3).
#include "kelvo/pdf/page_tree.h"

#include "pdf/file/page/kids_index.h"
#include "pdf/file/page/page.h"
#include "runtime/error.h"

#include <climits>

namespace {

// Finds, numbers, counts, inserts and deletes pages through the Kids, Count and Parent entries of
// the tree. Going down, pdf_page_tree_walk asks pdf::find_kid at each node which kid leads to the
// page; going up, lineage_of follows the Parents to number a page or to correct counts. Insertion
// and deletion both go through edit_tree, so that the Kids, the counts above them and the kids
// index change together. pdf_load_page_tree flattens the tree into doc->page_map, and
// pdf_lookup_page_number uses that map for as long as it is there.
constexpr int page_dict_capacity = 5;

/// A place in the Kids of a node.
struct PageSlot {
    pdf_obj *parent;
    // Equals the length of the Kids when a page is to be appended.
    int index;
};

pdf_obj *kids_of(kx_context *ctx, pdf_obj *node)
{
    return pdf_dict_get(ctx, node, PDF_NAME(Kids));
}

// For callers that cannot go on without a tree. pdf_count_pages asks the catalog itself and does
// not throw for a missing root.
pdf_obj *require_root(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *root = pdf::catalog(ctx, doc, PDF_NAME(Pages));
    if (!root)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find page tree");
    return root;
}

[[noreturn]] void throw_parent_cycle(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cycle in page tree (parents)");
}

/// Descends to the page that has `skip` pages of the node ahead of it.
std::optional<PageSlot> pdf_page_tree_walk(kx_context *ctx, pdf_document *doc, pdf_obj *node, int64_t skip)
{
    // Remembers the nodes on the way down, so a node that leads back to one above it ends in an
    // error and not in an endless loop.
    for (pdf::Visited path{ctx};;) {
        if (pdf_array_len(ctx, kids_of(ctx, node)) == 0)
            kx_throw(ctx, KX_ERROR_GENERIC, "malformed page tree");
        if (!path.first_visit(node))
            kx_throw(ctx, KX_ERROR_GENERIC, "cycle in page tree");
        // Nothing is found when `skip` is negative or beyond the last page, and also when a lower
        // node holds fewer pages than its Count had promised.
        const auto kid = pdf::find_kid(ctx, doc, node, skip);
        if (!kid)
            return std::nullopt;
        if (!kid->is_node)
            return PageSlot{node, kid->index};
        // From here on `skip` is relative to the kid. With kids of 3, 4 and 5 pages, a `skip` of 5
        // leads to the second kid with 2 left.
        skip -= kid->pages_ahead;
        node = pdf_array_get(ctx, kids_of(ctx, node), kid->index);
    }
}

// Page numbers start at 0. A number that the tree does not reach is an error here, not an empty
// result.
PageSlot pdf_find_page_slot(kx_context *ctx, pdf_document *doc, int number)
{
    if (const auto slot = pdf_page_tree_walk(ctx, doc, require_root(ctx, doc), number))
        return *slot;
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot find page %d in page tree", number);
}

/// A node and those above it, nearest first.
kx::Vector<pdf_obj *> lineage_of(kx_context *ctx, pdf_obj *node)
{
    kx::Vector<pdf_obj *> lineage{ctx};
    // Ends at the first Parent that is no dictionary, which for a sound tree is the missing one of
    // the root.
    for (pdf::Visited seen{ctx}; pdf_is_dict(ctx, node); node = pdf_dict_get(ctx, node, PDF_NAME(Parent))) {
        if (!seen.first_visit(node))
            throw_parent_cycle(ctx);
        lineage.push(node);
    }
    return lineage;
}

// Adds up, level by level, the pages that come before the kid on the way to the root. A page with
// 2 pages ahead of it in its node, and 10 ahead of that node in the root, is number 12.
int pdf_page_number_by_parents(kx_context *ctx, pdf_document *doc, pdf_obj *page)
{
    if (!pdf::has_name(ctx, page, PDF_NAME(Type), PDF_NAME(Page)))
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid page object");
    int number = 0;
    pdf_obj *kid = page;
    for (pdf_obj *parent : lineage_of(ctx, pdf_dict_get(ctx, page, PDF_NAME(Parent)))) {
        // The kid is looked up by object number, and pdf_pages_ahead_of_kid throws if the Parent
        // does not list it.
        number = kx::saturate<int>(number + pdf_pages_ahead_of_kid(ctx, doc, parent, pdf_to_num(ctx, kid)));
        kid = parent;
    }
    return number;
}

/// Lists the pages in order, entering each node once however often the tree names it.
class PageMapper {
public:
    // `page_count` is a ceiling for the walk; a tree that yields more pages is refused.
    PageMapper(kx_context *ctx, int page_count)
        : ctx_{ctx}, page_count_{page_count}, map_{ctx}, open_nodes_{ctx}, pages_under_{ctx}
    {
    }

    // Keeps the open nodes on a stack of its own, so a deep tree does not use up the call stack.
    kx::Vector<pdf_page_map_entry> pdf_page_map_fill(pdf_obj *root)
    {
        add_kid(root, false);
        while (!open_nodes_.empty()) {
            OpenNode &open = open_nodes_.back();
            if (open.next_kid < pdf_array_len(ctx_, open.kids)) {
                // add_kid may push to `open_nodes_` and so move its elements. `open` is therefore
                // read and advanced in the arguments, and not touched after the call.
                add_kid(pdf_array_get(ctx_, open.kids, open.next_kid++), open.counts_each_kid);
            } else {
                *pages_under_.find(open.node) = next_page_ - open.first_page;
                // Popped only after its total has been stored, since `open` lives in the vector.
                // From then on the node can be passed by that total.
                open_nodes_.pop();
            }
        }
        return std::move(map_);
    }

private:
    // No page total can be negative, so this marks a node whose kids are still being listed.
    static constexpr int still_open = -1;

    struct OpenNode {
        pdf_obj *node;
        pdf_obj *kids;
        bool counts_each_kid; // Its Count vouches for its kids as pages, whatever they look like.
        // The value of `next_page_` on entry; what has been added to it by the end is the total of
        // the node.
        int first_page;
        int next_kid;
    };

    void add_kid(pdf_obj *kid, bool vouched_for)
    {
        if (pdf_is_page_tree_node(ctx_, kid))
            return enter_node(pdf::resolve(ctx_, kid));
        // A kid without a proper Type passes when its parent vouches for it; otherwise the whole
        // listing fails.
        if (!vouched_for && !pdf::has_name(ctx_, kid, PDF_NAME(Type), PDF_NAME(Page)))
            kx_throw(ctx_, KX_ERROR_GENERIC, "non-page object in page tree");
        map_.push({pdf_to_num(ctx_, kid), next_page_});
        pass_pages(1);
    }

    void enter_node(pdf_obj *node)
    {
        // A node met again is not entered, but its pages still take up numbers: if 3 pages from 0
        // on are named twice in a row, the page after them is number 6. Meeting a node that is
        // still open means that it contains itself.
        if (pages_under_.insert(node, still_open)) {
            pdf_obj *kids = kids_of(ctx_, node);
            // With 4 kids and a Count of 4, each kid is taken to be one page.
            const bool counts_each_kid = pdf_array_len(ctx_, kids) == pdf_dict_get_int(ctx_, node, PDF_NAME(Count));
            open_nodes_.push({node, kids, counts_each_kid, next_page_, 0});
        } else if (const int pages = *pages_under_.find(node); pages != still_open) {
            pass_pages(pages);
        } else {
            kx_throw(ctx_, KX_ERROR_GENERIC, "cycle in page tree");
        }
    }

    void pass_pages(int count)
    {
        // Added in 64 bits so that the sum cannot overflow. Without the limit, nodes that name the
        // same kid twice could double the total at each level.
        if (int64_t{next_page_} + count > page_count_)
            kx_throw(ctx_, KX_ERROR_GENERIC, "too many kids in page tree");
        next_page_ += count;
    }

    kx_context *ctx_;
    int page_count_;
    int next_page_ = 0;
    kx::Vector<pdf_page_map_entry> map_;
    kx::Vector<OpenNode> open_nodes_;
    kx::Map<pdf_obj *, int> pages_under_;
};

/// A root Count that cannot be right: missing, no integer, negative, 0 over kids, or more pages than objects.
bool count_is_believable(kx_context *ctx, pdf_document *doc, pdf_obj *root, pdf_obj *count)
{
    // Without a root dictionary there are no kids to count instead, so the Count is left to stand.
    if (!pdf_is_dict(ctx, root))
        return true;
    if (!pdf_is_int(ctx, count))
        return false;
    // Read in 64 bits, so a number too big for an int is compared as it is.
    const int64_t pages = pdf_to_int64(ctx, count);
    if (pages == 0)
        return pdf_array_len(ctx, kids_of(ctx, root)) == 0;
    return pages > 0 && pages <= pdf_xref_len(ctx, doc);
}

/// Runs `edit` on the Kids at a slot, and corrects the counts above by the pages that it adds. A root Count that cannot
/// be right becomes the number of pages found by counting them, so that the edit does not make it look believable.
void edit_tree(kx_context *ctx, pdf_document *doc, PageSlot slot, int pages_added, auto edit)
{
    // Read before anything changes, so a cycle among the Parents throws while the tree is still
    // whole.
    const kx::Vector<pdf_obj *> lineage = lineage_of(ctx, slot.parent);
    pdf_obj *root = pdf::catalog(ctx, doc, PDF_NAME(Pages));
    // Judged before the edit, as the corrections below change the very Count in question.
    const bool mends_root = !count_is_believable(ctx, doc, root, pdf_dict_get(ctx, root, PDF_NAME(Count)));
    const int64_t pages_after = mends_root ? int64_t{pdf_count_pages(ctx, doc)} + pages_added : 0;
    pdf::edit_kids(ctx, doc, slot.parent, slot.index, [&] {
        edit(kids_of(ctx, slot.parent));
        // Each node from the slot's parent up to the top gains or loses the pages; a deletion
        // passes -1.
        for (pdf_obj *node : lineage)
            pdf_dict_put_int(ctx, node, PDF_NAME(Count),
                             int64_t{pdf_dict_get_int(ctx, node, PDF_NAME(Count))} + pages_added);
        // Has to follow the loop, which has added to the unbelievable Count of the root as well;
        // this overwrites the result.
        if (mends_root)
            pdf_dict_put_int(ctx, root, PDF_NAME(Count), pages_after);
    });
}

PageSlot find_insertion_slot(kx_context *ctx, pdf_document *doc, int at)
{
    const int count = pdf_count_pages(ctx, doc);
    // A negative number or INT_MAX asks for the end.
    if (at < 0 || at == INT_MAX)
        at = count;
    if (at > count)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot insert page beyond end of page tree");
    // The new page takes the slot of the one that has this number now, which moves back by one
    // within the same node.
    if (at < count)
        return pdf_find_page_slot(ctx, doc, at);
    if (count != 0) {
        // Appending goes behind the last page, in whichever node holds it, and so not always in
        // the root.
        const PageSlot last = pdf_find_page_slot(ctx, doc, kx::saturating_sub(count, 1));
        return {last.parent, last.index + 1};
    }
    pdf_obj *root = require_root(ctx, doc);
    // An empty tree takes its first page straight into the root, which needs a Kids array for
    // that.
    if (!kids_of(ctx, root))
        kx_throw(ctx, KX_ERROR_GENERIC, "malformed page tree");
    return {root, 0};
}

/// The pages of a linearized file inherit nothing (ISO 32000-1, F.3.7), and their ancestors come at its end. A page
/// that bears this out by having its own box need not wait for them.
bool can_do_without_ancestors(kx_context *ctx, pdf_obj *page, pdf_obj *key)
{
    const pdf_document *doc = pdf_get_bound_document(ctx, page);
    // Resources are left out of the exception, so a failure to reach the ancestors is still
    // reported for them.
    return doc && doc->is_arriving() && key != PDF_NAME(Resources) && pdf_dict_get(ctx, page, PDF_NAME(MediaBox));
}

} // namespace

// A Type decides alone when there is one: a Page with Kids is still a page. The index in
// kids_index.cpp notes the entries read here as its sources, so a further entry consulted here has
// to be noted there and added to can_change_counts.
bool pdf_is_page_tree_node(kx_context *ctx, pdf_obj *kid)
{
    kid = pdf::resolve(ctx, kid);
    if (pdf_obj *type = pdf_dict_get(ctx, kid, PDF_NAME(Type)))
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return kids_of(ctx, kid) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

// Takes the Count of the root when it is believable, which costs next to nothing. Otherwise the
// pages are counted one by one, and count_leaves keeps that result where it can.
int pdf_count_pages(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *root = pdf::catalog(ctx, doc, PDF_NAME(Pages));
    pdf_obj *count = pdf_dict_get(ctx, root, PDF_NAME(Count));
    if (count_is_believable(ctx, doc, root, count))
        return pdf_to_int(ctx, count);
    return pdf::count_leaves(ctx, doc, root);
}

pdf_obj *pdf_lookup_page_obj(kx_context *ctx, pdf_document *doc, int number)
{
    const PageSlot slot = pdf_find_page_slot(ctx, doc, number);
    return pdf_array_get(ctx, kids_of(ctx, slot.parent), slot.index);
}

// An object that is no page of the tree gives -1 when the map is loaded, but an error when the
// number is worked out through the Parents.
int pdf_lookup_page_number(kx_context *ctx, pdf_document *doc, pdf_obj *page)
{
    if (doc->page_map.empty())
        return pdf_page_number_by_parents(ctx, doc, page);
    const int num = pdf_to_num(ctx, page);
    // Finds the first entry with this object number. As entries with equal numbers are sorted by
    // page, a page that occurs twice gives its first place.
    const auto *entry = std::ranges::lower_bound(doc->page_map, num, {}, &pdf_page_map_entry::object_num);
    return entry != doc->page_map.end() && entry->object_num == num ? entry->page : -1;
}

void pdf_load_page_tree(kx_context *ctx, pdf_document *doc)
{
    // A loaded map is kept, so calling this again costs nothing.
    if (!doc->page_map.empty())
        return;
    auto map = PageMapper{ctx, pdf_count_pages(ctx, doc)}.pdf_page_map_fill(pdf::catalog(ctx, doc, PDF_NAME(Pages)));
    std::ranges::sort(map, {}, [](pdf_page_map_entry entry) { return std::pair{entry.object_num, entry.page}; });
    // Set only once the map is complete and sorted: if the listing throws, the document goes on
    // without one. pdf_drop_page_tree frees it.
    doc->page_map = map.detach();
}

void pdf_drop_page_tree(kx_context *ctx, pdf_document *doc)
{
    doc->page_map.release(ctx);
}

pdf_obj *pdf_inherited_page_item(kx_context *ctx, pdf_obj *page, pdf_obj *key)
{
    pdf_obj *value = nullptr;
    bool met_cycle = false;
    const auto search = [&] { value = pdf::find_inherited(ctx, page, key, met_cycle); };
    // While the ancestors may still be on their way, a failure to reach them is contained and the
    // value stays null.
    if (can_do_without_ancestors(ctx, page, key))
        kx::contain(ctx, search);
    else
        search();
    // Thrown out here, where kx::contain cannot swallow it.
    if (met_cycle)
        throw_parent_cycle(ctx);
    return value;
}

void pdf_flatten_inheritable_page_items(kx_context *ctx, pdf_obj *page)
{
    for (pdf_obj *key : {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate), PDF_NAME(Resources)}) {
        // A container is part of one numbered object, so the page gets a copy of its ancestor's.
        pdf_obj *value = pdf_inherited_page_item(ctx, page, key);
        // An entry of the page's own wins and is left as it is; one found nowhere is not added.
        if (value && !pdf_dict_get(ctx, page, key))
            pdf_dict_put_drop(ctx, page, key, pdf_deep_copy_obj(ctx, value));
    }
}

void pdf_insert_page(kx_context *ctx, pdf_document *doc, int at, pdf_obj *page)
{
    const PageSlot slot = find_insertion_slot(ctx, doc, at);
    edit_tree(ctx, doc, slot, 1, [&](pdf_obj *kids) {
        // Set within the edit, after edit_tree has read the lineage of the slot.
        pdf_dict_put(ctx, page, PDF_NAME(Parent), slot.parent);
        pdf_array_insert(ctx, kids, page, slot.index);
    });
}

// Takes the page out of its parent's Kids only. The page object stays in the document, and a node
// that has lost its last kid stays in the tree.
void pdf_delete_page(kx_context *ctx, pdf_document *doc, int number)
{
    const PageSlot slot = pdf_find_page_slot(ctx, doc, number);
    edit_tree(ctx, doc, slot, -1, [&](pdf_obj *kids) { pdf_array_delete(ctx, kids, slot.index); });
}

// `end` is exclusive; a negative one, or one past the last page, means the end of the document.
void pdf_delete_page_range(kx_context *ctx, pdf_document *doc, int start, int end)
{
    const int count = pdf_count_pages(ctx, doc);
    if (end < 0 || end > count)
        end = count;
    // The pages behind move up after each deletion, so the same number is deleted each time: for 2
    // to 5, page 2 goes three times, which removes the former pages 2, 3 and 4.
    for (start = std::max(start, 0); start < end; --end)
        pdf_delete_page(ctx, doc, start);
}

// Makes the page object without placing it in the tree; that takes pdf_insert_page, which also
// sets the Parent. The caller owns the returned reference.
pdf_obj *pdf_add_page(kx_context *ctx, pdf_document *doc, kx_rect mediabox, int rotate, pdf_obj *resources,
                      kx_buffer *contents)
{
    // The capacity matches the entries put below: Type, MediaBox, Rotate, Resources and Contents.
    const pdf::Obj page{ctx, pdf_new_dict(ctx, doc, page_dict_capacity)};
    pdf_dict_put(ctx, page.get(), PDF_NAME(Type), PDF_NAME(Page));
    pdf_dict_put_rect(ctx, page.get(), PDF_NAME(MediaBox), mediabox);
    pdf_dict_put_int(ctx, page.get(), PDF_NAME(Rotate), rotate);
    // Anything else, null included, gives the page an empty Resources dictionary, so it does not
    // inherit one from its ancestors.
    if (pdf_is_indirect(ctx, resources) || pdf_is_dict(ctx, resources))
        pdf_dict_put_drop(ctx, page.get(), PDF_NAME(Resources), pdf_add_object(ctx, doc, resources));
    else
        pdf_dict_put_dict(ctx, page.get(), PDF_NAME(Resources), 0);
    if (contents)
        pdf_dict_put_drop(ctx, page.get(), PDF_NAME(Contents), pdf_add_stream(ctx, doc, contents, nullptr, 0));
    return pdf_add_object(ctx, doc, page.get());
}
