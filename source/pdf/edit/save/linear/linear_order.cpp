// Ordering objects by the pages and catalog entries that use them.
#include "pdf/edit/save/linear/linear.h"
#include "pdf/edit/save/numbering/graph.h"
#include "pdf/edit/save/page_resources.h"

#include <tuple>

namespace {

/// The parts of the file, in the order of their numbers. An object with several users goes to the last of their parts.
enum class Part : uint8_t { unused, later_page, shared, other, parameters, catalog, first_page, hints };

struct Use {
    Part part = Part::unused;
    bool is_structure = false; // The catalog, a node of the page tree or a page: other objects' walks stop here.
    bool is_node = false;      // Of the page tree.
    bool is_page = false;
    bool serves_document = false;
    bool in_outlines = false;
    int page = 0;
    int last_walk = 0;
};

/// The hint tables count on every page being a numbered object of its own.
kx::Vector<int> number_pages(kx_context *ctx, pdf_document *doc, const pdf::FlatPageTree &tree)
{
    kx::Vector<int> numbers{ctx};
    pdf::Visited seen{ctx};
    for (const pdf::FlatPageTree::Leaf &leaf : tree.pages) {
        pdf_obj *kid = pdf_array_get(ctx, leaf.kids, leaf.index);
        pdf_obj *page = pdf::resolve(ctx, kid);
        if (kid == page || pdf_resolve_indirect(ctx, kid) != page || !seen.first_visit(page))
            pdf_array_put_drop(ctx, leaf.kids, leaf.index, pdf_add_object_drop(ctx, doc, pdf_deep_copy_obj(ctx, page)));
        numbers.push(pdf_to_num(ctx, pdf_array_get(ctx, leaf.kids, leaf.index)));
    }
    return numbers;
}

/// The outline hint table describes a group of numbered objects that starts with the outline dictionary, which has to
/// be indirect anyway (ISO 32000-1, 7.7.2).
void number_outlines(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *catalog = pdf::catalog(ctx, doc);
    pdf_obj *outlines = pdf_dict_get(ctx, catalog, PDF_NAME(Outlines));
    if (pdf_is_dict(ctx, outlines) && !pdf_is_indirect(ctx, outlines))
        pdf_dict_put_drop(ctx, catalog, PDF_NAME(Outlines), pdf_add_object(ctx, doc, outlines));
}

class Linearizer {
public:
    Linearizer(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc},
          uses_(ctx, doc->xref_bound()), pending_{ctx}, order_{kx::Vector<pdf::LinearPage>{ctx}}, stray_pages_{ctx}
    {
    }

    pdf::LinearOrder order(std::span<pdf_obj *const> nodes, std::span<const int> pages)
    {
        pdf_save_mark_page_tree(nodes, pages);
        pdf_save_mark_trailer_keys(nodes);
        for (size_t page = 0; page < pages.size(); ++page)
            mark_page(static_cast<int>(page), pages[page]);
        for (const int num : stray_pages_)
            mark_for_document(value_of(num), Part::other);
        uses_.push({Part::parameters});
        uses_.push({Part::hints});
        renumber();
        return std::move(order_);
    }

private:
    pdf_obj *value_of(int num) const { return pdf_cache_object(ctx_, doc_, num)->obj; }

    void pdf_save_mark_page_tree(std::span<pdf_obj *const> nodes, std::span<const int> pages)
    {
        // A number may hold no more than a reference to the next.
        const auto mark_structure = [this](pdf_obj *link) {
            for (; pdf_is_indirect(ctx_, link); link = pdf_resolve_indirect(ctx_, link))
                uses_[pdf_to_num(ctx_, link)] = {.part = Part::catalog, .is_structure = true};
        };
        mark_structure(pdf::catalog(ctx_, doc_));
        for (pdf_obj *node : nodes) {
            mark_structure(node);
            uses_[pdf_to_num(ctx_, node)].is_node = true;
        }
        for (int page = 0; const int num : pages) {
            const Part part = page == 0 ? Part::first_page : Part::later_page;
            uses_[num] = {.part = part, .is_structure = true, .is_page = true, .page = page};
            ++page;
        }
    }

    /// What a reader needs before it shows any page goes with the catalog (ISO 32000-1, F.3). Objects that other
    /// entries lead to count as the pages' that use them, and otherwise go with the other objects.
    Part part_for_catalog_entry(pdf_obj *key) const
    {
        constexpr std::string_view opening_keys[] = {"ViewerPreferences", "PageMode", "Threads",
                                                     "OpenAction",        "AcroForm", "Encrypt"};
        if (key == PDF_NAME(Outlines)) {
            const bool is_shown =
                pdf::has_name(ctx_, pdf::catalog(ctx_, doc_), PDF_NAME(PageMode), PDF_NAME(UseOutlines));
            return is_shown ? Part::first_page : Part::other;
        }
        return std::ranges::find(opening_keys, pdf::name_of(ctx_, key)) != std::end(opening_keys) ? Part::catalog
                                                                                                  : Part::other;
    }

    void pdf_save_mark_trailer_keys(std::span<pdf_obj *const> nodes)
    {
        for (const auto [key, value] : pdf::entries(ctx_, pdf_trailer(ctx_, doc_))) {
            if (key != PDF_NAME(Root))
                mark_for_document(value, part_for_catalog_entry(key));
        }
        for (const auto [key, value] : pdf::entries(ctx_, pdf::catalog(ctx_, doc_))) {
            if (key == PDF_NAME(Outlines))
                mark_outlines(value, part_for_catalog_entry(key));
            else
                mark_for_document(value, part_for_catalog_entry(key));
        }
        for (pdf_obj *node : nodes)
            mark_for_document(pdf::resolve(ctx_, node), Part::catalog);
    }

    /// Calls `visit` for the objects that `start` leads to, and goes on through those for which it answers true. The
    /// walk stops at the catalog, the page tree and the pages, or with `sees_nodes` only at the catalog and the pages.
    void pdf_save_mark_use(pdf_obj *start, auto visit, bool sees_nodes = false)
    {
        pending_.push(start);
        while (!pending_.empty()) {
            pdf_obj *obj = pending_.pop();
            const int num = pdf_to_num(ctx_, obj);
            if (!doc_->has_object_number(num)) {
                pdf::for_each_child(obj, [this](pdf_obj *child) { pending_.push(child); });
            } else if (Use &use = uses_[num]; (!use.is_structure || (use.is_node && sees_nodes)) && visit(num, use)) {
                pending_.push(value_of(num));
            }
        }
    }

    void mark_for_document(pdf_obj *start, Part part)
    {
        pdf_save_mark_use(start, [=](int, Use &use) {
            use.serves_document |= part == Part::catalog;
            return std::exchange(use.part, std::max(use.part, part)) < part;
        });
    }

    /// The outline tree's objects get a hint table of their own, so they are told apart; pages that use them too do
    /// not claim them. The tree's root comes first.
    void mark_outlines(pdf_obj *outlines, Part part)
    {
        outline_part_ = part;
        outline_root_ = pdf_to_num(ctx_, outlines);
        pdf_save_mark_use(outlines, [=](int, Use &use) {
            use.in_outlines = true;
            return std::exchange(use.part, std::max(use.part, part)) < part;
        });
    }

    /// A thumbnail is not needed to show its page, and goes with the other objects. Objects that the document needs
    /// anyway, such as the widgets of its form, stay with the catalog. Readers count among a page's objects the nodes
    /// of the page tree that it leads to other than as their child, and the first page claims them.
    void mark_page(int page, int page_num)
    {
        kx::Vector<int> &used = order_.pages.push({{}, kx::Vector<int>{ctx_}}).borrowed;
        for (const auto [key, value] : pdf::entries(ctx_, value_of(page_num))) {
            if (pdf::name_of(ctx_, key) == "Thumb") {
                mark_for_document(value, Part::other);
                continue;
            }
            if (key == PDF_NAME(Parent) && is_node(value))
                continue;
            pdf_save_mark_use(
                value, [&](int num, Use &use) { return claim_for_page(page, num, use, used); }, true);
        }
    }

    /// Notes in `used` an object that the page leads to, and answers whether the walk goes on through it.
    bool claim_for_page(int page, int num, Use &use, kx::Vector<int> &used)
    {
        if (std::exchange(use.last_walk, page + 1) == page + 1)
            return false;
        if (use.is_node) {
            if (page == 0)
                use.part = Part::first_page;
            if (use.part == Part::first_page)
                used.push(num);
            return true;
        }
        if (is_stray_page(num)) {
            use.part = std::max(use.part, Part::other);
            stray_pages_.push(num);
            return false;
        }
        if (!use.in_outlines) {
            use.part = part_for_page(use.part, page);
            use.page = use.part == Part::later_page ? page : 0;
        }
        used.push(num);
        return true;
    }

    bool is_node(pdf_obj *obj) const
    {
        const int num = pdf_to_num(ctx_, obj);
        return doc_->has_object_number(num) && uses_[num].is_node;
    }

    /// Readers take a page object for the end of a page's objects even where the page tree does not hold it.
    bool is_stray_page(int num) const
    {
        return !uses_[num].is_structure && pdf::has_name(ctx_, value_of(num), PDF_NAME(Type), PDF_NAME(Page));
    }

    /// The first page claims what it uses, unless the catalog's part has it. Another page claims only what no page
    /// or document entry has, and two such pages share.
    static Part part_for_page(Part part, int page)
    {
        if (part == Part::catalog || part == Part::first_page)
            return part;
        if (page == 0)
            return Part::first_page;
        if (part == Part::other)
            return part;
        return part == Part::unused ? Part::later_page : Part::shared;
    }

    bool is_outline_object(const Use &use) const { return use.in_outlines && use.part == outline_part_; }

    /// A page starts with its page object. The first page ends with objects that are its own beyond doubt, and then
    /// the outline tree when that is shown at once.
    auto rank_of(int num) const
    {
        const Use &use = uses_[num];
        return std::tuple{use.part,     is_outline_object(use), num != outline_root_, use.page,
                          !use.is_page, !use.is_structure,      !use.serves_document, num};
    }

    void note_place(const Use &use, int num)
    {
        const auto extend = [=](pdf::NumberRange &range) { range = {range.first != 0 ? range.first : num, num + 1}; };
        // An outline tree that is shown at once counts as the first page's, at its end.
        if (is_outline_object(use))
            extend(order_.outlines);
        if (is_outline_object(use) && use.part != Part::first_page)
            return;
        if (use.part == Part::first_page || use.part == Part::later_page)
            extend(order_.pages[use.page].objects);
        else if (use.part == Part::shared)
            extend(order_.shared);
        else if (use.part == Part::parameters)
            order_.parameters_num = num;
        else if (use.part == Part::hints)
            order_.hint_num = num;
    }

    void renumber()
    {
        kx::Vector<int> sorted{ctx_};
        for (int num = 1; num < uses_.count(); ++num) {
            if (uses_[num].part != Part::unused)
                sorted.push(num);
        }
        std::ranges::sort(sorted, {}, [this](int num) { return rank_of(num); });

        pdf::Numbering numbering(ctx_, uses_.size());
        for (int next = 1; const int num : sorted) {
            numbering[num] = next;
            note_place(uses_[num], next++);
        }
        for (pdf::LinearPage &page : order_.pages)
            keep_borrowed(page.borrowed, numbering);
        numbering.truncate(doc_->xref_bound());
        pdf_save_renumber(ctx_, doc_, numbering, order_.hint_num + 1);
    }

    void keep_borrowed(kx::Vector<int> &used, const pdf::Numbering &numbering) const
    {
        size_t count = 0;
        for (const int num : used) {
            if (uses_[num].part == Part::shared || uses_[num].part == Part::first_page)
                used[count++] = numbering[num];
        }
        used.truncate(count);
        std::ranges::sort(used);
    }

    kx_context *ctx_;
    pdf_document *doc_;
    kx::Vector<Use> uses_;
    kx::Vector<pdf_obj *> pending_;
    pdf::LinearOrder order_;
    kx::Vector<int> stray_pages_;
    Part outline_part_ = Part::unused;
    int outline_root_ = 0;
};

} // namespace

std::optional<pdf::LinearOrder> pdf_save_linear_order(kx_context *ctx, pdf_document *doc)
{
    pdf_localise_page_resources(ctx, doc);
    const pdf::FlatPageTree tree{ctx, doc};
    if (tree.pages.empty())
        return std::nullopt;
    const kx::Vector<int> pages = number_pages(ctx, doc, tree);
    number_outlines(ctx, doc);
    return Linearizer{ctx, doc}.order(tree.nodes, pages);
}
