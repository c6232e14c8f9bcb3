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
    bool serves_document = false;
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

class Linearizer {
public:
    Linearizer(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc}, uses_(ctx, doc->xref_bound()), pending_{ctx}, order_{kx::Vector<pdf::LinearPage>{ctx}}
    {
    }

    pdf::LinearOrder order(std::span<pdf_obj *const> nodes, std::span<const int> pages)
    {
        pdf_save_mark_page_tree(nodes, pages);
        pdf_save_mark_trailer_keys(nodes);
        for (size_t page = 0; page < pages.size(); ++page)
            mark_page(static_cast<int>(page), pages[page]);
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
        std::ranges::for_each(nodes, mark_structure);
        for (int page = 0; const int num : pages) {
            uses_[num] = {.part = page == 0 ? Part::first_page : Part::later_page, .is_structure = true, .page = page};
            ++page;
        }
    }

    Part part_for_catalog_entry(pdf_obj *key) const
    {
        if (key == PDF_NAME(Outlines)) {
            const bool is_shown =
                pdf::has_name(ctx_, pdf::catalog(ctx_, doc_), PDF_NAME(PageMode), PDF_NAME(UseOutlines));
            return is_shown ? Part::first_page : Part::other;
        }
        return key == PDF_NAME(Names) || key == PDF_NAME(Dests) ? Part::other : Part::catalog;
    }

    void pdf_save_mark_trailer_keys(std::span<pdf_obj *const> nodes)
    {
        for (const auto [key, value] : pdf::entries(ctx_, pdf_trailer(ctx_, doc_))) {
            if (key != PDF_NAME(Root))
                mark_for_document(value, Part::catalog);
        }
        for (const auto [key, value] : pdf::entries(ctx_, pdf::catalog(ctx_, doc_)))
            mark_for_document(value, part_for_catalog_entry(key));
        for (pdf_obj *node : nodes)
            mark_for_document(pdf::resolve(ctx_, node), Part::catalog);
    }

    /// Calls `visit` for the objects that `start` leads to, and goes on through those for which it answers true.
    void pdf_save_mark_use(pdf_obj *start, auto visit)
    {
        pending_.push(start);
        while (!pending_.empty()) {
            pdf_obj *obj = pending_.pop();
            const int num = pdf_to_num(ctx_, obj);
            if (!doc_->has_object_number(num))
                pdf::for_each_child(obj, [this](pdf_obj *child) { pending_.push(child); });
            else if (!uses_[num].is_structure && visit(num, uses_[num]))
                pending_.push(value_of(num));
        }
    }

    void mark_for_document(pdf_obj *start, Part part)
    {
        pdf_save_mark_use(start, [=](int, Use &use) {
            use.serves_document |= part == Part::catalog;
            return std::exchange(use.part, std::max(use.part, part)) < part;
        });
    }

    void mark_page(int page, int page_num)
    {
        kx::Vector<int> &used = order_.pages.push({{}, kx::Vector<int>{ctx_}}).borrowed;
        pdf_save_mark_use(value_of(page_num), [&](int num, Use &use) {
            if (std::exchange(use.last_walk, page + 1) == page + 1)
                return false;
            const Part part = page == 0 ? Part::first_page : use.part == Part::unused ? Part::later_page : Part::shared;
            use.part = std::max(use.part, part);
            use.page = use.part == Part::later_page ? page : 0;
            used.push(num);
            return true;
        });
    }

    /// A page starts with its page object. The first page ends with objects that are its own beyond doubt.
    auto rank_of(int num) const
    {
        const Use &use = uses_[num];
        return std::tuple{use.part, use.page, !use.is_structure, !use.serves_document, num};
    }

    void note_place(const Use &use, int num)
    {
        const auto extend = [=](pdf::NumberRange &range) { range = {range.first != 0 ? range.first : num, num + 1}; };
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
};

} // namespace

std::optional<pdf::LinearOrder> pdf_save_linear_order(kx_context *ctx, pdf_document *doc)
{
    pdf_localise_page_resources(ctx, doc);
    const pdf::FlatPageTree tree{ctx, doc};
    if (tree.pages.empty())
        return std::nullopt;
    const kx::Vector<int> pages = number_pages(ctx, doc, tree);
    return Linearizer{ctx, doc}.order(tree.nodes, pages);
}
