// Cleaning a whole file, and keeping only some of its pages.
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/save.h"
#include "kelvo/strings.h"
#include "pdf/file/document.h"
#include "pdf/file/navigation/name_tree.h"
#include "runtime/error.h"

namespace {

/// Sets a key, or removes it for a null value.
void put_or_delete(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value)
{
    if (value)
        pdf_dict_put(ctx, dict, key, value);
    else
        pdf_dict_del(ctx, dict, key);
}

/// Names and strings can both name a destination.
std::string_view text_of_name(kx_context *ctx, pdf_obj *name)
{
    return pdf_is_name(ctx, name) ? pdf::name_of(ctx, name) : pdf::string_of(ctx, name);
}

pdf::Obj select_pages(kx_context *ctx, pdf_document *doc, std::span<const char *const> lists)
{
    // Ranges are resolved against the page tree as it stands, so this has to run before the tree
    // is replaced.
    const int page_count = pdf_count_pages(ctx, doc);
    pdf::Obj kids{ctx, pdf_new_array(ctx, doc, 0)};
    for (const char *list : lists) {
        // The parser returns the place where the next range begins, and null ends the list.
        for (int first, last; (list = kx_parse_page_range(ctx, list, &first, &last, page_count));) {
            const int step = first <= last ? 1 : -1;
            // Ranges count pages from 1, the lookup from 0, and the bound lies one step past the
            // last page. A range from 5 to 3 has step -1 and takes indexes 4, 3 and 2, stopping at
            // 1.
            for (int index = first - 1; index != last - 1 + step; index += step)
                pdf_array_push(ctx, kids.get(), pdf_lookup_page_obj(ctx, doc, index));
        }
    }
    return kids;
}

void replace_page_tree(kx_context *ctx, pdf_obj *root, pdf_obj *kids)
{
    for (pdf_obj *page : pdf::items(ctx, kids)) {
        // Entries inherited from the old ancestors, such as Resources or MediaBox, have to be
        // copied into the page while Parent still leads to them.
        pdf_flatten_inheritable_page_items(ctx, page);
        pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
    }
    // The new tree has a single level, so the number of kids is also the number of pages.
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_array_len(ctx, kids));
    pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
}

/// Returns the new catalog, borrowed.
pdf_obj *strip_catalog(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *old_catalog = pdf::catalog(ctx, doc);
    // Starting from an empty dictionary drops every entry not listed below. Names and Dests go
    // too, so the caller must hold the old ones before this call if it wants to rebuild them.
    const pdf::Obj catalog{ctx, pdf_new_dict(ctx, doc, 0)};
    // The output intents decide how the pages' colours come out.
    for (pdf_obj *key :
         {PDF_NAME(Type), PDF_NAME(Pages), PDF_NAME(Outlines), PDF_NAME(OCProperties), PDF_NAME(OutputIntents)})
        put_or_delete(ctx, catalog.get(), key, pdf_dict_get(ctx, old_catalog, key));
    // Replacing the object under its old number keeps references to the catalog valid. A direct
    // catalog has no number, so there the trailer's Root is replaced instead.
    if (pdf_is_indirect(ctx, old_catalog))
        pdf_update_object(ctx, doc, pdf_to_num(ctx, old_catalog), catalog.get());
    else
        pdf_dict_put(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), catalog.get());
    // The document holds the dictionary by now, so the pointer stays valid after the local handle
    // is gone.
    return catalog.get();
}

/// Removes what leads to pages that are gone.
class Pruner {
public:
    Pruner(kx_context *ctx, pdf_obj *kept_pages)
        : ctx_{ctx}, pages_{ctx}, names_{ctx}, dests_names_{ctx}, seen_items_{ctx}
    {
        // Pages are recognised by object number, so a direct page, which has none, is not entered.
        for (pdf_obj *page : pdf::items(ctx, kept_pages)) {
            if (pdf_is_indirect(ctx, page))
                pages_.insert(pdf_to_num(ctx, page));
        }
    }

    /// Fills `list` with the pairs that stay. The names keep their bytes, since that is how links find them.
    void keep_destinations(pdf_obj *tree, pdf_obj *list)
    {
        pdf::for_each_name(ctx_, tree, [&](pdf_obj *key, pdf_obj *value) {
            const std::string_view name = text_of_name(ctx_, key);
            // Of several pairs with the same name, the first that leads to a kept page stays.
            if (!names_on_kept_page(value) || names_.contains(name))
                return;
            // A key may have been a name object, but the keys of a name tree are strings, so a new
            // string is made from its bytes.
            const pdf::Obj string = pdf::new_string(ctx_, name);
            pdf_array_push(ctx_, list, string.get());
            pdf_array_push(ctx_, list, value);
            // The set holds views, not copies. This one points into the new string, which `list`
            // keeps alive, so `list` must last as long as names are looked up.
            names_.insert(pdf::string_of(ctx_, string.get()));
        });
    }

    /// The same for the catalog's Dests, a dictionary (ISO 32000-1, 12.3.2.3).
    void keep_dests(pdf_obj *dests, pdf_obj *kept)
    {
        for (const auto [key, value] : pdf::entries(ctx_, dests)) {
            if (!names_on_kept_page(value))
                continue;
            pdf_dict_put(ctx_, kept, key, value);
            dests_names_.insert(pdf::name_of(ctx_, key));
        }
    }

    // Asks for names in the sets that keep_destinations and keep_dests fill, so those must run
    // first.
    void prune_links(pdf_obj *page)
    {
        pdf_obj *annots = pdf_dict_get(ctx_, page, PDF_NAME(Annots));
        // Runs backwards so that a deletion does not shift the entries still to be examined.
        for (int i = pdf_array_len(ctx_, annots) - 1; i >= 0; --i) {
            pdf_obj *annot = pdf_array_get(ctx_, annots, i);
            if (pdf::has_name(ctx_, annot, PDF_NAME(Subtype), PDF_NAME(Link)) && !pdf_clean_link_kept(annot))
                pdf_array_delete(ctx_, annots, i);
        }
    }

    /// Prunes the children of the outline or of one of its items, and returns how many stay.
    int pdf_clean_outline_node(pdf_obj *node, int depth)
    {
        // Works in turns with pdf_clean_outline_siblings: that one collects the items that stay
        // and calls back here for the children of each, and this one links the collected items
        // together.
        if (!pdf_is_dict(ctx_, node))
            return 0;
        // Marks the root of the outline, so that an item leading back to it is refused. Items
        // below it were marked when they were accepted.
        seen_items_.first_visit(node);
        // At the nesting limit an item is treated as having no children, which bounds the
        // recursion and cuts off whatever lies deeper.
        pdf_obj *first = depth < pdf::max_nesting ? pdf_dict_get(ctx_, node, PDF_NAME(First)) : nullptr;
        const kx::Vector<pdf::Obj> kept = pdf_clean_outline_siblings(first, depth);
        // Gives null outside the list, which put_or_delete turns into a removal. If A and C stay
        // of A, B and C, then A loses Prev, C loses Next, and the two point at each other.
        const auto item = [&](int index) { return index >= 0 && index < kept.count() ? kept[index].get() : nullptr; };
        for (int i = 0; i < kept.count(); ++i) {
            put_or_delete(ctx_, item(i), PDF_NAME(Prev), item(i - 1));
            put_or_delete(ctx_, item(i), PDF_NAME(Next), item(i + 1));
        }
        put_or_delete(ctx_, node, PDF_NAME(First), item(0));
        put_or_delete(ctx_, node, PDF_NAME(Last), item(kept.count() - 1));

        // Must be read before Count is overwritten. Only the sign carries over: positive means the
        // item is shown open, and 0 is taken as closed.
        const bool is_open = pdf_dict_get_int(ctx_, node, PDF_NAME(Count)) > 0;
        if (kept.empty())
            pdf_dict_del(ctx_, node, PDF_NAME(Count));
        else
            pdf_dict_put_int(ctx_, node, PDF_NAME(Count), is_open ? kept.count() : -kept.count());
        return kept.count();
    }

private:
    bool is_on_kept_page(pdf_obj *destination) const
    {
        // An explicit destination is an array whose first element refers to its page.
        return pages_.contains(pdf_to_num(ctx_, pdf_array_get(ctx_, destination, 0)));
    }

    /// What a name stands for is a destination, or a dictionary that holds one as its D (ISO 32000-1, 12.3.2.3).
    bool names_on_kept_page(pdf_obj *value) const
    {
        pdf_obj *destination = pdf_dict_get(ctx_, value, PDF_NAME(D));
        return is_on_kept_page(destination ? destination : value);
    }

    /// Readers look a name of either kind up in the catalog's Dests first, and then in the tree.
    bool is_kept(pdf_obj *target) const
    {
        if (!pdf_is_name(ctx_, target) && !pdf_is_string(ctx_, target))
            return is_on_kept_page(target);
        // Either set will do, since both hold only names that survived.
        const std::string_view name = text_of_name(ctx_, target);
        return dests_names_.contains(name) || names_.contains(name);
    }

    // Judges link annotations and outline items alike, since both use A and Dest. Actions other
    // than GoTo do not rule a link out, and one with neither entry is kept.
    bool pdf_clean_link_kept(pdf_obj *link) const
    {
        pdf_obj *action = pdf_dict_get(ctx_, link, PDF_NAME(A));
        if (pdf::has_name(ctx_, action, PDF_NAME(S), PDF_NAME(GoTo)) &&
            !is_kept(pdf_dict_get(ctx_, action, PDF_NAME(D))))
            return false;
        pdf_obj *destination = pdf_dict_get(ctx_, link, PDF_NAME(Dest));
        return !destination || is_kept(destination);
    }

    /// Items are numbered objects (ISO 32000-1, 12.3.3); linking direct ones both ways would make them hold each other.
    bool is_new_item(pdf_obj *item)
    {
        // The order matters: first_visit marks the item, so it is asked last, once the other tests
        // have passed. An item met again ends the chain of siblings, which stops a cycle of Next.
        return pdf_is_indirect(ctx_, item) && pdf_is_dict(ctx_, item) && seen_items_.first_visit(item);
    }

    kx::Vector<pdf::Obj> pdf_clean_outline_siblings(pdf_obj *item, int depth)
    {
        kx::Vector<pdf::Obj> kept{ctx_};
        // The caller relinks this level only when the list is complete, so the walk still follows
        // the old Next entries.
        for (; is_new_item(item); item = pdf_dict_get(ctx_, item, PDF_NAME(Next))) {
            // The item is borrowed from an entry that relinking will overwrite, so it needs a
            // reference of its own.
            pdf::Obj held = kx::share(ctx_, item);
            const bool has_children = pdf_clean_outline_node(item, depth + 1) > 0;
            const bool has_target = pdf_clean_link_kept(item);
            // A chapter whose page is gone but which has a section on a kept page stays as a
            // heading that leads nowhere. Without such a section it is dropped.
            if (!has_target) {
                pdf_dict_del(ctx_, item, PDF_NAME(Dest));
                pdf_dict_del(ctx_, item, PDF_NAME(A));
            }
            if (has_target || has_children)
                kept.push(std::move(held));
        }
        return kept;
    }

    kx_context *ctx_;
    kx::Set<int> pages_;
    kx::Set<std::string_view> names_;       // Of the strings in the new list of destinations.
    kx::Set<std::string_view> dests_names_; // Of the keys of the new Dests dictionary.
    pdf::Visited seen_items_;
};

void clean_file(kx_context *ctx, const char *infile, const char *outfile, const char *password,
                const pdf_write_options *opts, int argc, const char *const *argv)
{
    const kx::Ref doc{ctx, pdf_open_document(ctx, infile)};
    if (pdf_needs_password(ctx, doc.get()) && !pdf_authenticate_password(ctx, doc.get(), password))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot authenticate password: %s", infile);
    // A null `argv`, not a zero `argc`, means that all pages stay.
    if (argv)
        pdf_clean_keep_pages(ctx, doc.get(), argc, argv);
    pdf_save_document(ctx, doc.get(), outfile, opts);
}

} // namespace

void pdf_clean_keep_pages(kx_context *ctx, pdf_document *doc, int argc, const char *const *argv)
{
    const pdf::Obj pages = select_pages(ctx, doc, {argv, kx::saturate<size_t>(argc)});
    // Both sources of named destinations are held here because strip_catalog leaves them out of
    // the new catalog.
    const pdf::Obj destinations = kx::share(ctx, pdf::catalog(ctx, doc, PDF_NAME(Names), PDF_NAME(Dests)));
    const pdf::Obj dests = kx::share(ctx, pdf::catalog(ctx, doc, PDF_NAME(Dests)));
    replace_page_tree(ctx, pdf::catalog(ctx, doc, PDF_NAME(Pages)), pages.get());
    pdf_drop_page_tree(ctx, doc);
    const pdf::Obj catalog = kx::share(ctx, strip_catalog(ctx, doc));

    // From here the order is fixed: the destinations are filtered first, because links and outline
    // items that use a name are judged by what was kept.
    Pruner pruner{ctx, pages.get()};
    const pdf::Obj list{ctx, pdf_new_array(ctx, doc, 0)};
    if (pdf_is_dict(ctx, destinations.get())) {
        pruner.keep_destinations(destinations.get(), list.get());
        // The pairs go into one flat Names array at the root of the tree, whatever the depth of
        // the old one.
        pdf_dict_putp(ctx, catalog.get(), "Names/Dests/Names", list.get());
    }
    if (pdf_is_dict(ctx, dests.get()))
        pruner.keep_dests(dests.get(), pdf_dict_put_dict(ctx, catalog.get(), PDF_NAME(Dests), 8));
    for (pdf_obj *page : pdf::items(ctx, pages.get()))
        pruner.prune_links(page);
    const pdf::Obj outline = kx::share(ctx, pdf_dict_get(ctx, catalog.get(), PDF_NAME(Outlines)));
    // A missing outline also gives 0, so the key is removed both when there was none and when
    // nothing in it stays.
    if (pruner.pdf_clean_outline_node(outline.get(), 0) == 0)
        pdf_dict_del(ctx, catalog.get(), PDF_NAME(Outlines));
}

void pdf_clean_file(kx_context *ctx, const char *infile, const char *outfile, const char *password,
                    const pdf_write_options *opts, int argc, const char *const *argv)
{
    // Errors from opening, pruning or saving end here and do not reach the caller. The counter is
    // added to, not set, so one counter can serve several files.
    const auto error = kx::attempt(ctx, [&] { clean_file(ctx, infile, outfile, password, opts, argc, argv); });
    if (error && opts && opts->errors)
        ++*opts->errors;
}
