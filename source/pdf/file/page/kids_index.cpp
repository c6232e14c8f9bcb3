#include "pdf/file/page/kids_index.h"

#include "pdf/file/page/page.h"

namespace pdf {

/// What is known about the first kids of one node. The two directions count by different rules.
struct KidCounts {
    struct Kid {
        int64_t pages_through; // Under this kid and those before it.
        int64_t reach;         // The greatest of those so far, which rises even where a Count is negative.
        bool is_node;
    };
    kx::Array<Kid> kids;

    kx::Table<int, int64_t> pages_ahead_by_number;
    int numbered_kids;
    int64_t numbered_pages;

    void forget_from(kx_context *ctx, size_t index)
    {
        kids.truncate(std::min(index, kids.size()));
        pages_ahead_by_number.release(ctx);
        numbered_kids = 0;
        numbered_pages = 0;
    }

    void release(kx_context *ctx)
    {
        kids.release(ctx);
        pages_ahead_by_number.release(ctx);
    }
};

} // namespace pdf

struct pdf_kids_index {
    kx::Table<int, pdf::KidCounts> counts_by_node;
    kx::Array<bool> is_source; // By object number: whether the counts were read from it.
    int counted_root;          // The root whose pages were counted one by one, or 0.
    int root_leaves;

    /// Notes that the counts were read from `obj`, when it is a numbered object, and returns it. An object that is only
    /// a reference is followed: an edit of any link of such a chain changes what `obj` leads to. A number noted before
    /// had its chain noted then, which also ends a chain that comes back on itself.
    pdf_obj *depend_on(kx_context *ctx, pdf_obj *obj)
    {
        for (pdf_obj *link = obj; is_new_source(ctx, link);) {
            pdf_obj *next = pdf_resolve_indirect(ctx, link);
            is_source[pdf_to_num(ctx, link)] = true;
            link = next;
        }
        return obj;
    }

    bool depends_on(int num) const { return num > 0 && num < is_source.count() && is_source[num]; }

private:
    bool is_new_source(kx_context *ctx, pdf_obj *obj)
    {
        const int num = pdf_to_num(ctx, obj);
        if (num <= 0 || num > PDF_XREF_NUM_LIMIT || depends_on(num))
            return false;
        if (num >= is_source.count())
            is_source.resize(ctx, num + 1);
        return true;
    }
};

namespace {

using pdf::KidCounts;

/// Shorter arrays are simply walked.
constexpr int least_indexed_kids = 32;

void free_index(kx_context *ctx, pdf_kids_index *index)
{
    if (!index)
        return;
    for (auto &[node, counts] : index->counts_by_node)
        counts.release(ctx);
    index->counts_by_node.release(ctx);
    index->is_source.release(ctx);
    kx::destroy(ctx, index);
}

/// Takes the index out of its document for a while. Loading a kid can repair the file, which would free the index
/// under its user; it is thrown away afterwards then.
class BorrowedIndex : kx::Pinned {
public:
    BorrowedIndex(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc}, index_{std::exchange(doc->kids_index, nullptr)}, was_repaired_{doc->repaired_once}
    {
    }

    ~BorrowedIndex()
    {
        if (doc_->repaired_once == was_repaired_)
            std::swap(doc_->kids_index, index_);
        free_index(ctx_, index_);
    }

    pdf_kids_index *get() const { return index_; }

    pdf_kids_index &get_or_make()
    {
        if (!index_)
            index_ = kx::make<pdf_kids_index>(ctx_);
        return *index_;
    }

private:
    kx_context *ctx_;
    pdf_document *doc_;
    pdf_kids_index *index_;
    bool was_repaired_;
};

/// Counts the pages under a root one by one, noting in `index`, when there is one, each object that the count reads.
/// A node met again is not counted again.
class LeafCounter : kx::Pinned {
public:
    LeafCounter(kx_context *ctx, pdf_kids_index *index) : ctx_{ctx}, index_{index}, seen_{ctx}, nodes_{ctx} {}

    int count(pdf_obj *root)
    {
        if (seen_.first_visit(depend_on(root)))
            nodes_.push(root);
        int64_t leaves = 0;
        while (!nodes_.empty()) {
            pdf_obj *kids = depend_on(pdf_dict_get(ctx_, nodes_.back(), PDF_NAME(Kids)));
            nodes_.pop();
            for (int i = 0, n = pdf_array_len(ctx_, kids); i < n; ++i) {
                pdf_obj *kid = pdf_array_get(ctx_, kids, i);
                if (!is_node(kid))
                    ++leaves;
                else if (seen_.first_visit(kid))
                    nodes_.push(kid);
                else
                    kx_warn(ctx_, "page tree node met twice");
            }
        }
        return kx::saturate<int>(leaves);
    }

private:
    pdf_obj *depend_on(pdf_obj *obj) { return index_ ? index_->depend_on(ctx_, obj) : obj; }

    /// As pdf_is_page_tree_node, noting the entries that tell. A MediaBox tells by being there, which the kid holds.
    bool is_node(pdf_obj *kid)
    {
        for (pdf_obj *key : {PDF_NAME(Type), PDF_NAME(Kids)})
            depend_on(pdf_dict_get(ctx_, depend_on(kid), key));
        return pdf_is_page_tree_node(ctx_, kid);
    }

    kx_context *ctx_;
    pdf_kids_index *index_;
    pdf::Visited seen_;
    kx::Vector<pdf_obj *> nodes_;
};

/// Extends the counts of one node: those in the index, or for a small node some of its own.
class KidCounter : kx::Pinned {
public:
    KidCounter(kx_context *ctx, pdf_document *doc, pdf_obj *node)
        : ctx_{ctx}, index_{ctx, doc}, kids_{pdf_dict_get(ctx, node, PDF_NAME(Kids))}
    {
        const int num = pdf_to_num(ctx, node);
        if (num == 0 || pdf_array_len(ctx, kids_) < least_indexed_kids)
            return;
        auto &counts_by_node = index_.get_or_make().counts_by_node;
        counts_by_node.insert(ctx, num);
        counts_ = counts_by_node.find(num);
        depend_on(node);
        depend_on(kids_);
    }

    ~KidCounter() { own_counts_.release(ctx_); }

    std::optional<pdf::KidPosition> find(int64_t skip)
    {
        auto &kids = counts_->kids;
        while ((kids.empty() || kids.back().reach <= skip) && kids.count() < pdf_array_len(ctx_, kids_))
            count_next_kid();
        const auto *kid = std::ranges::upper_bound(kids, skip, {}, &KidCounts::Kid::reach);
        if (kid == kids.end())
            return std::nullopt;
        const auto index = static_cast<int>(kid - kids.begin());
        return pdf::KidPosition{index, index == 0 ? 0 : kids[index - 1].pages_through, kid->is_node};
    }

    int64_t pages_ahead(int kid_num)
    {
        if (const int64_t *known = counts_->pages_ahead_by_number.find(kid_num))
            return *known;
        for (; counts_->numbered_kids < pdf_array_len(ctx_, kids_); ++counts_->numbered_kids) {
            pdf_obj *kid = pdf_array_get(ctx_, kids_, counts_->numbered_kids);
            if (is_indexed())
                counts_->pages_ahead_by_number.insert(ctx_, pdf_to_num(ctx_, kid), counts_->numbered_pages);
            if (pdf_to_num(ctx_, kid) == kid_num)
                return counts_->numbered_pages;
            counts_->numbered_pages += checked_page_count(kid);
        }
        kx_throw(ctx_, KX_ERROR_GENERIC, "kid not found in parent's kids array");
    }

private:
    bool is_indexed() const { return counts_ != &own_counts_; }

    pdf_obj *depend_on(pdf_obj *obj) { return is_indexed() ? index_.get()->depend_on(ctx_, obj) : obj; }

    void count_next_kid()
    {
        auto &kids = counts_->kids;
        pdf_obj *kid = pdf::resolve(ctx_, depend_on(pdf_array_get(ctx_, kids_, kids.count())));
        pdf_obj *type = depend_on(pdf_dict_get(ctx_, kid, PDF_NAME(Type)));
        const bool is_node = pdf_is_page_tree_node(ctx_, kid);
        const bool is_page =
            type ? pdf_name_eq(ctx_, type, PDF_NAME(Page)) : pdf_dict_get(ctx_, kid, PDF_NAME(MediaBox)) != nullptr;
        if (!is_node && !is_page)
            kx_warn(ctx_, "non-page object in page tree (%s)", pdf_to_name(ctx_, type));

        const int64_t pages = is_node ? pages_under_node(kid) : 1;
        const KidCounts::Kid previous = kids.empty() ? KidCounts::Kid{} : kids.back();
        const int64_t pages_through = previous.pages_through + pages;
        kids.push(ctx_, {pages_through, std::max(previous.reach, pages_through), is_node});
    }

    int checked_page_count(pdf_obj *kid)
    {
        if (!pdf_name_eq(ctx_, depend_on(pdf_dict_get(ctx_, depend_on(kid), PDF_NAME(Type))), PDF_NAME(Pages)))
            return 1;
        const int64_t pages = pages_under_node(kid);
        if (pages < 0)
            kx_throw(ctx_, KX_ERROR_GENERIC, "illegal or missing count in pages tree");
        return kx::saturate<int>(pages);
    }

    /// The Count of an inner node, or its pages counted one by one where it gives no whole number: taking that as none
    /// would lose every page under the node.
    int64_t pages_under_node(pdf_obj *node)
    {
        if (pdf_obj *count = depend_on(pdf_dict_get(ctx_, node, PDF_NAME(Count))); pdf_is_int(ctx_, count))
            return pdf_to_int(ctx_, count);
        return LeafCounter{ctx_, is_indexed() ? index_.get() : nullptr}.count(node);
    }

    kx_context *ctx_;
    BorrowedIndex index_;
    pdf_obj *kids_;
    KidCounts own_counts_{};
    KidCounts *counts_ = &own_counts_;
};

bool can_change_counts(pdf_obj *key)
{
    return !key || key == PDF_NAME(Type) || key == PDF_NAME(Kids) || key == PDF_NAME(Count) ||
           key == PDF_NAME(MediaBox);
}

} // namespace

std::optional<pdf::KidPosition> pdf::find_kid(kx_context *ctx, pdf_document *doc, pdf_obj *node, int64_t skip)
{
    return skip < 0 ? std::nullopt : KidCounter{ctx, doc, node}.find(skip);
}

int64_t pdf_pages_ahead_of_kid(kx_context *ctx, pdf_document *doc, pdf_obj *parent, int kid_num)
{
    return KidCounter{ctx, doc, parent}.pages_ahead(kid_num);
}

int pdf::count_leaves(kx_context *ctx, pdf_document *doc, pdf_obj *root)
{
    // An older revision that a save is writing, or objects still on their way, may hold another tree.
    const int root_num = pdf_to_num(ctx, root);
    const bool can_keep = root_num != 0 && doc->base_section == 0 && !doc->is_arriving();
    if (const pdf_kids_index *kept = doc->kids_index; can_keep && kept && kept->counted_root == root_num)
        return kept->root_leaves;

    BorrowedIndex borrowed{ctx, doc};
    pdf_kids_index *index = can_keep ? &borrowed.get_or_make() : nullptr;
    const int leaves = LeafCounter{ctx, index}.count(root);
    if (index) {
        index->counted_root = root_num;
        index->root_leaves = leaves;
    }
    return leaves;
}

void pdf::edit_kids(kx_context *ctx, pdf_document *doc, pdf_obj *node, int index, kx::FunctionRef<void()> edit)
{
    const BorrowedIndex borrowed{ctx, doc};
    if (pdf_kids_index *kids_index = borrowed.get()) {
        for (auto &[num, counts] : kids_index->counts_by_node)
            counts.forget_from(ctx, num == pdf_to_num(ctx, node) ? index : 0);
        kids_index->counted_root = 0;
    }
    edit();
}

void pdf_kids_index_note_edit(kx_context *ctx, pdf_document *doc, int num, pdf_obj *key)
{
    if (doc->kids_index && can_change_counts(key) && doc->kids_index->depends_on(num))
        pdf_drop_kids_index(ctx, doc);
}

void pdf_drop_kids_index(kx_context *ctx, pdf_document *doc)
{
    free_index(ctx, std::exchange(doc->kids_index, nullptr));
}
