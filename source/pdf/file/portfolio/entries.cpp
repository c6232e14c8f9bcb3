// The entries of a portfolio: the file specifications in the name tree EmbeddedFiles (ISO 32000-1, 7.11.4).
#include "kelvo/pdf/stream.h"
#include "pdf/file/portfolio/portfolio.h"

namespace {

// Room for the six keys that pdf_add_portfolio_entry() writes: CI, EF, F, UF, Desc and Type.
constexpr int file_spec_capacity = 6;

/// The nodes of the tree. Making the list removes those that are empty from the document.
class EmbeddedFiles {
public:
    struct Node {
        pdf_obj *dict;
        int parent; // Its index in nodes(), or -1.
    };

    /// A Names array with at least one pair.
    struct Leaf {
        int node;
        pdf_obj *names;
        int pair_count;
    };

    // Without a document the tree is simply empty. With one, the walk may change the document and
    // throws on a cycle or a Names array of odd length.
    EmbeddedFiles(kx_context *ctx, pdf_document *doc) : ctx_{ctx}, nodes_{ctx}, leaves_{ctx}, states_{ctx}
    {
        if (doc)
            pdf_walk_name_tree_pruning(pdf::catalog(ctx, doc, PDF_NAME(Names), PDF_NAME(EmbeddedFiles)), -1, 0);
    }

    const kx::Vector<Node> &nodes() const { return nodes_; }

    /// In the order in which entries are numbered: from the last to the first.
    const kx::Vector<Leaf> &leaves() const { return leaves_; }

    /// The key and value of an entry; nulls when there is none.
    pdf_dict_entry entry(int number) const
    {
        // With leaves of 3 and 2 pairs, entry 0 is the last pair of the first leaf, at index 2 *
        // (3 - 1 - 0) = 4. Entry 3 becomes 0 in the second leaf and is found at index 2 * (2 - 1 -
        // 0) = 2.
        for (const Leaf &leaf : leaves_) {
            if (number >= 0 && number < leaf.pair_count) {
                const int index = 2 * (leaf.pair_count - 1 - number);
                return {pdf_array_get(ctx_, leaf.names, index), pdf_array_get(ctx_, leaf.names, index + 1)};
            }
            // Saturating keeps a negative number negative. Wrapping round could turn it into a
            // valid one.
            number = kx::saturating_sub(number, leaf.pair_count);
        }
        return {};
    }

    /// How many entries the leaves before this one hold.
    int entries_before(const Leaf *leaf) const
    {
        int count = 0;
        // `leaf` must point into leaves_ or to its end. The end gives the total number of entries.
        for (const Leaf &earlier : std::span{leaves_.begin(), leaf})
            count = kx::saturating_add(count, earlier.pair_count);
        return count;
    }

private:
    // A node is being_walked while its descendants are visited, so meeting it again in that state
    // means a cycle. The other two are final results.
    enum class State { being_walked, empty, in_use };

    // Lists a node and what lies below it, and tells the caller whether to remove it. The parent
    // does the removing, so an empty root stays in the document.
    State pdf_walk_name_tree_pruning(pdf_obj *node, int parent, int depth)
    {
        node = pdf::resolve_as<pdf_obj_dict>(ctx_, node);
        if (!node)
            return State::empty;
        const bool is_new = states_.insert(node, State::being_walked);
        // A finished node that is reached by a second path gives its earlier result and is not
        // listed again, so its entries count once.
        if (!is_new && *states_.find(node) != State::being_walked)
            return *states_.find(node);
        if (!is_new || depth == pdf::max_nesting)
            kx_throw(ctx_, KX_ERROR_GENERIC, "Recursive name tree!");

        // The node goes in before its kids, which need its index as their parent. Nodes that turn
        // out empty stay in this list, but no leaf leads to them.
        const int index = nodes_.count();
        nodes_.push({node, parent});
        pdf_obj *kids = pdf_dict_get(ctx_, node, PDF_NAME(Kids));
        // Running backwards keeps the indices still to come valid after a deletion, and it puts
        // the leaves in the order that entry numbers need.
        for (int i = pdf_array_len(ctx_, kids) - 1; i >= 0; --i) {
            if (pdf_walk_name_tree_pruning(pdf_array_get(ctx_, kids, i), index, depth + 1) == State::empty)
                pdf_array_delete(ctx_, kids, i);
        }
        const bool has_names = add_leaf(index, pdf_dict_get(ctx_, node, PDF_NAME(Names)));
        // Kids are counted after the pruning, so a node whose kids were all empty is empty too,
        // unless it has names of its own. The state is looked up afresh because the recursion has
        // added to the map.
        return *states_.find(node) = has_names || pdf_array_len(ctx_, kids) > 0 ? State::in_use : State::empty;
    }

    bool add_leaf(int node, pdf_obj *names)
    {
        // Keys and values alternate in a Names array, so an odd length leaves a key without its
        // value. A missing or empty array makes no leaf.
        const int length = pdf_array_len(ctx_, names);
        if (length % 2 != 0)
            kx_throw(ctx_, KX_ERROR_GENERIC, "Malformed Names array");
        if (length > 0)
            leaves_.push({node, names, length / 2});
        return length > 0;
    }

    kx_context *ctx_;
    kx::Vector<Node> nodes_;
    kx::Vector<Leaf> leaves_;
    kx::Map<pdf_obj *, State> states_;
};

/// Stretches a Limits array to take in the keys from `low` to `high`.
void widen_limits(kx_context *ctx, pdf_obj *limits, pdf_obj *low, pdf_obj *high)
{
    // A limit that isn't a string is replaced whatever the key, which also fills an array that has
    // just been created.
    pdf_obj *old_low = pdf_array_get(ctx, limits, 0);
    if (!pdf_is_string(ctx, old_low) || pdf_objcmp_resolve(ctx, low, old_low) < 0)
        pdf_array_put(ctx, limits, 0, low);
    pdf_obj *old_high = pdf_array_get(ctx, limits, 1);
    if (!pdf_is_string(ctx, old_high) || pdf_objcmp_resolve(ctx, high, old_high) > 0)
        pdf_array_put(ctx, limits, 1, high);
}

// Puts a pair before the one that is now at position `pair`, counted in document order. For pair 1
// the key lands at index 2 and the value at 3.
void insert_pair(kx_context *ctx, pdf_obj *node, int pair, pdf_obj *key, pdf_obj *value)
{
    pdf_obj *names = pdf::ensure_array(ctx, node, PDF_NAME(Names));
    pdf::resolve_as<pdf_obj_array>(ctx, names)->items.make_room(ctx, 2); // Half a pair would spoil the tree.
    pdf_array_insert(ctx, names, key, 2 * pair);
    pdf_array_insert(ctx, names, value, 2 * pair + 1);
    // The keys are sorted, so the first and the last give the limits. With three pairs the array
    // has 6 items and the last key is at 6 - 2 = 4.
    widen_limits(ctx, pdf::ensure_array(ctx, node, PDF_NAME(Limits)), pdf_array_get(ctx, names, 0),
                 pdf_array_get(ctx, names, pdf_array_len(ctx, names) - 2));
}

struct Place {
    const EmbeddedFiles::Leaf *leaf;
    int pair;
};

/// Before the first greater key, or else at the very end. The tree must not be empty.
Place find_place(kx_context *ctx, const EmbeddedFiles &tree, pdf_obj *key)
{
    // The leaves are listed from last to first, so going backwards here visits the keys in
    // ascending order.
    for (int i = tree.leaves().count() - 1; i >= 0; --i) {
        const EmbeddedFiles::Leaf &leaf = tree.leaves()[i];
        for (int pair = 0; pair < leaf.pair_count; ++pair) {
            // Strictly greater, so a key equal to existing ones goes after them. For the keys a,
            // b, b, d a new b gets pair 3.
            if (pdf_objcmp_resolve(ctx, pdf_array_get(ctx, leaf.names, 2 * pair), key) > 0)
                return {&leaf, pair};
        }
    }
    // The front leaf is the last one in the document, and its pair count is the position just past
    // its final pair.
    return {&tree.leaves().front(), tree.leaves().front().pair_count};
}

/// Returns the number of the new entry.
int pdf_embedded_files_insert(kx_context *ctx, pdf_document *doc, pdf_obj *key, pdf_obj *file_spec)
{
    pdf_obj *root =
        pdf::ensure_dict(ctx, pdf::ensure_dict(ctx, pdf::catalog(ctx, doc), PDF_NAME(Names)), PDF_NAME(EmbeddedFiles));
    // A snapshot: its pair counts are not updated by the insertion below, and the returned number
    // is worked out from the old ones.
    const EmbeddedFiles tree{ctx, doc};
    if (tree.leaves().empty()) {
        insert_pair(ctx, root, 0, key, file_spec);
        return 0;
    }

    const auto [leaf, pair] = find_place(ctx, tree, key);
    const auto &nodes = tree.nodes();
    // Lookups skip a branch whose limits exclude the key, so each ancestor must take it in. Limits
    // that are too wide still lead to every key, so widening comes before the insertion. Ancestors
    // without a Limits array get none.
    for (int above = nodes[leaf->node].parent; above >= 0; above = nodes[above].parent) {
        if (pdf_obj *limits = pdf_dict_get(ctx, nodes[above].dict, PDF_NAME(Limits)); pdf_is_array(ctx, limits))
            widen_limits(ctx, limits, key, key);
    }
    insert_pair(ctx, nodes[leaf->node].dict, pair, key, file_spec);
    // Numbers run from the last pair to the first. Inserting at pair 1 of a leaf with 3 leaves two
    // pairs after the new one, so its number there is 3 - 1 = 2. Entries with higher numbers all
    // move up by one.
    return kx::saturating_add(tree.entries_before(leaf), leaf->pair_count - pair);
}

pdf::Obj add_file_stream(kx_context *ctx, pdf_document *doc, kx_buffer *data)
{
    pdf::Obj stream{ctx, pdf_add_stream(ctx, doc, data, nullptr, 0)};
    // The length of the data as passed in. Params keeps it under Size, where locate_value() looks
    // for a field of that type.
    const auto size = static_cast<int64_t>(kx_buffer_storage(ctx, data, nullptr));
    pdf_dict_put_int(ctx, stream.get(), PDF_NAME(DL), size);
    pdf_dict_put_int(ctx, pdf_dict_put_dict(ctx, stream.get(), PDF_NAME(Params), 0), PDF_NAME(Size), size);
    return stream;
}

pdf_obj *file_stream_of(kx_context *ctx, pdf_obj *file_spec)
{
    return pdf::get(ctx, file_spec, PDF_NAME(EF), PDF_NAME(F));
}

const pdf_portfolio_field &require_field(kx_context *ctx, pdf_document *doc, int index, const char *function)
{
    const auto &fields = pdf::portfolio_fields(ctx, doc, function);
    if (index < 0 || index >= fields.count())
        kx_throw(ctx, KX_ERROR_GENERIC, "schema_entry out of range");
    return fields[index];
}

/// The dictionary and key under which a file specification has the value of a field.
std::pair<pdf_obj *, pdf_obj *> locate_value(kx_context *ctx, pdf_obj *file_spec, const pdf_portfolio_field &field)
{
    // Called only in the cases that need it. The result is null if the file specification has no
    // embedded stream or the stream no Params.
    const auto parameters = [=] { return pdf_dict_get(ctx, file_stream_of(ctx, file_spec), PDF_NAME(Params)); };
    switch (field.info.type) {
    case PDF_FIELD_KIND_SIZE:
        return {parameters(), PDF_NAME(Size)};
    case PDF_FIELD_KIND_MODDATE:
        return {parameters(), PDF_NAME(ModDate)};
    case PDF_FIELD_KIND_CREATIONDATE:
        return {parameters(), PDF_NAME(CreationDate)};
    case PDF_FIELD_KIND_DESC:
        return {file_spec, PDF_NAME(Desc)};
    case PDF_FIELD_KIND_F:
        // The Unicode name wins when there is one.
        return {file_spec, pdf_dict_get(ctx, file_spec, PDF_NAME(UF)) ? PDF_NAME(UF) : PDF_NAME(F)};
    default:
        // The other types have their values in the collection item, under the same key that the
        // field has in the schema. The dictionary is null if there is no CI.
        return {pdf_dict_get(ctx, file_spec, PDF_NAME(CI)), field.key};
    }
}

// The types whose values live in CI. Keep this in step with the default case of locate_value(),
// since the setter creates CI for these alone.
bool is_custom(pdf_portfolio_schema_type type)
{
    return type == PDF_FIELD_KIND_N || type == PDF_FIELD_KIND_S || type == PDF_FIELD_KIND_D ||
           type == PDF_FIELD_KIND_OTHER;
}

} // namespace

void pdf::delete_portfolio_values(kx_context *ctx, pdf_document *doc, pdf_obj *key)
{
    const EmbeddedFiles tree{ctx, doc};
    for (const EmbeddedFiles::Leaf &leaf : tree.leaves()) {
        for (int pair = 0; pair < leaf.pair_count; ++pair) {
            // Looked up in the value of the pair, hence the odd index. Entries without a CI
            // dictionary have nothing to remove.
            pdf_obj *values = pdf_dict_get(ctx, pdf_array_get(ctx, leaf.names, 2 * pair + 1), PDF_NAME(CI));
            if (pdf_is_dict(ctx, values))
                pdf_dict_del(ctx, values, key);
        }
    }
}

int pdf_count_portfolio_entries(kx_context *ctx, pdf_document *doc)
{
    const EmbeddedFiles tree{ctx, doc};
    return tree.entries_before(tree.leaves().end());
}

pdf_obj *pdf_portfolio_entry_obj_name(kx_context *ctx, pdf_document *doc, int entry, pdf_obj **name)
{
    // The tree is gone after this line, but the objects belong to the document. No reference is
    // taken for the caller.
    const auto [key, file_spec] = EmbeddedFiles{ctx, doc}.entry(entry);
    if (name)
        *name = key;
    return file_spec;
}

pdf_obj *pdf_portfolio_entry_obj(kx_context *ctx, pdf_document *doc, int entry)
{
    return EmbeddedFiles{ctx, doc}.entry(entry).value;
}

pdf_obj *pdf_portfolio_entry_name(kx_context *ctx, pdf_document *doc, int entry)
{
    return EmbeddedFiles{ctx, doc}.entry(entry).key;
}

kx_buffer *pdf_portfolio_entry(kx_context *ctx, pdf_document *doc, int entry)
{
    return pdf_load_stream(ctx, file_stream_of(ctx, pdf_portfolio_entry_obj(ctx, doc, entry)));
}

pdf_obj *pdf_portfolio_entry_info(kx_context *ctx, pdf_document *doc, int entry, int field)
{
    pdf_obj *file_spec = pdf_portfolio_entry_obj(ctx, doc, entry);
    // Checked before the field, so a missing entry or document gives null even when the field
    // index is out of range.
    if (!file_spec)
        return nullptr;
    const auto [dict, key] = locate_value(ctx, file_spec, require_field(ctx, doc, field, __func__));
    return pdf_dict_get(ctx, dict, key);
}

void pdf_set_portfolio_entry_info(kx_context *ctx, pdf_document *doc, int entry, int field_index, pdf_obj *value)
{
    // Called for its check alone: without a document this throws before the entry is looked up.
    pdf::portfolio_fields(ctx, doc, __func__);
    pdf_obj *file_spec = pdf_portfolio_entry_obj(ctx, doc, entry);
    if (!file_spec)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't set info on non existent portfolio entry");
    const pdf_portfolio_field &field = require_field(ctx, doc, field_index, __func__);
    if (field.info.type == PDF_FIELD_KIND_SIZE)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't set size!");

    // Both keys get the value, since reading prefers UF and would otherwise go on showing the old
    // name.
    if (field.info.type == PDF_FIELD_KIND_F) {
        pdf_dict_put(ctx, file_spec, PDF_NAME(UF), value);
        pdf_dict_put(ctx, file_spec, PDF_NAME(F), value);
        return;
    }
    // Must come before locate_value(), which fetches CI but doesn't create it.
    if (is_custom(field.info.type))
        pdf::ensure_dict(ctx, file_spec, PDF_NAME(CI));
    const auto [dict, key] = locate_value(ctx, file_spec, field);
    pdf_dict_put(ctx, dict, key, value);
}

int pdf_add_portfolio_entry(kx_context *ctx, pdf_document *doc, const char *name, size_t name_length,
                            const char *description, size_t description_length, const char *filename,
                            size_t filename_length, const char *unicode_filename, size_t unicode_length,
                            kx_buffer *data)
{
    // Rejects a null document before anything is created in it.
    pdf::portfolio_fields(ctx, doc, __func__);
    const pdf::Obj key = pdf::new_string(ctx, {name, name_length});
    const pdf::Obj owner{ctx, pdf_new_dict(ctx, doc, file_spec_capacity)};
    pdf_obj *file_spec = owner.get();
    pdf_dict_put_dict(ctx, file_spec, PDF_NAME(CI), 0);
    pdf_obj *streams = pdf_dict_put_dict(ctx, file_spec, PDF_NAME(EF), 0);
    // The stream's own handle lasts until the end of this statement, by which time the dictionary
    // refers to it.
    pdf_dict_put(ctx, streams, PDF_NAME(F), add_file_stream(ctx, doc, data).get());
    pdf_dict_put_string(ctx, file_spec, PDF_NAME(F), filename, filename_length);
    pdf_dict_put_string(ctx, file_spec, PDF_NAME(UF), unicode_filename, unicode_length);
    pdf_dict_put_string(ctx, file_spec, PDF_NAME(Desc), description, description_length);
    pdf_dict_put(ctx, file_spec, PDF_NAME(Type), PDF_NAME(Filespec));

    // A Collection in the catalog is what makes a PDF a portfolio, and the schema is read from it.
    pdf::ensure_dict(ctx, pdf::catalog(ctx, doc), PDF_NAME(Collection));
    return pdf_embedded_files_insert(ctx, doc, key.get(), file_spec);
}
