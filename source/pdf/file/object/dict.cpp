// Reading and editing dictionaries.
#include "pdf/file/object/container.h"

using pdf::name_text;

namespace {

/// A put into a dictionary with more entries than this sorts it, and it is searched by halving from then on.
constexpr size_t most_unsorted_entries = 100;

/// A name to search for, which need not exist as an object.
struct Key {
    pdf_obj *built_in; // Else null.
    std::string_view text;

    // The text is only viewed, so it has to outlive the key.
    explicit Key(std::string_view name) : built_in{pdf::find_built_in_name(name)}, text{name} {}
    explicit Key(pdf_obj *name) : built_in{pdf::is_built_in_name(name) ? name : nullptr}, text{name_text(name)} {}

    bool is(pdf_obj *name) const
    {
        // A built-in name exists as one handle, so pointers decide. Any other key cannot equal a
        // built-in name, so constants are skipped and just the records have their texts compared.
        return built_in ? name == built_in : !pdf::is_constant(name) && name_text(name) == text;
    }
};

/// Where a key is, or where it would have to go.
struct Place {
    size_t index;
    bool found;
};

bool is_sorted(const pdf_obj_dict &dict)
{
    return dict.flags & PDF_OBJ_SORTED;
}

std::string_view key_text(const pdf_dict_entry &entry)
{
    return name_text(entry.key);
}

// When the key is missing, the index is where an insertion keeps the state of the dictionary. With
// keys A, C and E, looking for B gives 1 if they are sorted, and 3, the end, if not.
Place find_place(const pdf_obj_dict &dict, const Key &key)
{
    const auto &entries = dict.entries;
    const pdf_dict_entry *entry =
        is_sorted(dict) ? std::ranges::lower_bound(entries, key.text, {}, key_text)
                        : std::ranges::find_if(entries, [&](const pdf_dict_entry &other) { return key.is(other.key); });
    // The search by halving stops at the first key that is not smaller, which may be a greater
    // one, so the key itself is still checked.
    return {static_cast<size_t>(entry - entries.begin()), entry != entries.end() && key.is(entry->key)};
}

pdf_obj *find_value(const pdf_obj_dict &dict, const Key &key)
{
    const Place place = find_place(dict, key);
    return place.found ? dict.entries[place.index].value : nullptr;
}

// The entry is borrowed and stays valid only until the dictionary is next edited or sorted.
const pdf_dict_entry *entry_at(kx_context *ctx, pdf_obj *obj, int index)
{
    auto *dict = pdf::resolve_as<pdf_obj_dict>(ctx, obj);
    return dict && index >= 0 && index < dict->entries.count() ? &dict->entries[index] : nullptr;
}

// The flag promises that the entries are in the order of their key texts, and find_place relies on
// it. Sorting moves entries, so indices obtained before no longer hold.
void sort_entries(pdf_obj_dict &dict)
{
    if (!is_sorted(dict))
        std::ranges::sort(dict.entries, {}, key_text);
    dict.flags |= PDF_OBJ_SORTED;
}

void require_name(kx_context *ctx, pdf_obj *key)
{
    // The key is not resolved: a reference to a name is refused.
    if (!pdf::is_direct_name(key))
        kx_throw(ctx, KX_ERROR_GENERIC, "key is not a name (%s)", pdf_obj_kind_name(ctx, key));
}

/// Returns the value that was replaced.
pdf::Obj put_entry(kx_context *ctx, pdf_obj_dict &dict, pdf::Obj key, pdf::Obj value)
{
    // Sorting has to come before the search, as it would make the place found stale. A put that
    // finds 100 entries still searches one by one; the put that finds 101 sorts.
    if (dict.entries.size() > most_unsorted_entries)
        sort_entries(dict);
    const Place place = find_place(dict, Key{key.get()});
    // This can throw, and at this point the dictionary is unchanged and both arguments still own
    // their references.
    pdf_note_container_edit(ctx, dict, value.get(), key.get());
    if (!place.found) {
        // Room is made before the references are released, so that nothing leaks when growing
        // fails. Inserting at the place found keeps a sorted dictionary sorted.
        dict.entries.make_room(ctx, 1);
        dict.entries.insert(ctx, place.index, {key.release(), value.release()});
        return {};
    }
    pdf_obj *&stored = dict.entries[place.index].value;
    // The old key object stays and the new one is dropped. If the value is already the stored one,
    // nothing counts as replaced and the surplus reference goes with `value`; otherwise the
    // dictionary's reference to the old value passes to the caller.
    return {ctx, stored == value.get() ? nullptr : std::exchange(stored, value.release())};
}

void delete_entry(kx_context *ctx, pdf_obj_dict &dict, const Key &key)
{
    // The edit is noted even if the key turns out to be missing. For a name that is not built in,
    // the note carries no key.
    pdf_note_container_edit(ctx, dict, nullptr, key.built_in);
    const Place place = find_place(dict, key);
    if (!place.found)
        return;
    // The last entry fills the gap, so no others have to move: deleting B from A, B, C, D leaves
    // A, D, C. That breaks the order, hence the flag is cleared below and a later put may sort
    // again.
    std::swap(dict.entries[place.index], dict.entries.back());
    const pdf_dict_entry deleted = dict.entries.pop();
    dict.flags &= ~PDF_OBJ_SORTED;
    // The references are dropped only after the entry has left the dictionary, which so never
    // holds a freed object.
    pdf_drop_obj(ctx, deleted.key);
    pdf_drop_obj(ctx, deleted.value);
}

} // namespace

int pdf_dict_len(kx_context *ctx, pdf_obj *obj)
{
    auto *dict = pdf::resolve_as<pdf_obj_dict>(ctx, obj);
    return dict ? dict->entries.count() : 0;
}

pdf_obj *pdf_dict_get_key(kx_context *ctx, pdf_obj *dict, int index)
{
    const pdf_dict_entry *entry = entry_at(ctx, dict, index);
    return entry ? entry->key : nullptr;
}

pdf_obj *pdf_dict_get_val(kx_context *ctx, pdf_obj *dict, int index)
{
    const pdf_dict_entry *entry = entry_at(ctx, dict, index);
    return entry ? entry->value : nullptr;
}

void pdf_sort_dict(kx_context *ctx, pdf_obj *obj)
{
    if (auto *dict = pdf::resolve_as<pdf_obj_dict>(ctx, obj))
        sort_entries(*dict);
}

pdf_obj *pdf_dict_get(kx_context *ctx, pdf_obj *obj, pdf_obj *key)
{
    auto *dict = pdf::resolve_as<pdf_obj_dict>(ctx, obj);
    if (!dict)
        return nullptr;

    // Nearly every look-up is of this kind, and needs no texts.
    if (pdf::is_built_in_name(key) && !is_sorted(*dict)) {
        const pdf_dict_entry *entry = std::ranges::find(dict->entries, key, &pdf_dict_entry::key);
        return entry != dict->entries.end() ? entry->value : nullptr;
    }
    // A sorted dictionary or a name that is not built in needs the texts. A key that is no direct
    // name finds nothing here, whereas a put throws for it.
    return pdf::is_direct_name(key) ? find_value(*dict, Key{key}) : nullptr;
}

pdf_obj *pdf_dict_gets(kx_context *ctx, pdf_obj *obj, const char *key)
{
    auto *dict = pdf::resolve_as<pdf_obj_dict>(ctx, obj);
    return dict && key ? find_value(*dict, Key{key}) : nullptr;
}

pdf_obj *pdf_dict_geta(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *abbreviation)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return value ? value : pdf_dict_get(ctx, dict, abbreviation);
}

pdf_obj *pdf_dict_getsa(kx_context *ctx, pdf_obj *dict, const char *key, const char *abbreviation)
{
    pdf_obj *value = pdf_dict_gets(ctx, dict, key);
    return value ? value : pdf_dict_gets(ctx, dict, abbreviation);
}

void pdf_dict_get_put_drop(kx_context *ctx, pdf_obj *obj, pdf_obj *key, pdf_obj *value, pdf_obj **old_value)
{
    // Ownership is taken before the first check, so that the value is dropped even if the
    // dictionary or the key is refused.
    pdf::Obj owned{ctx, value};
    // Cleared first, so that the caller finds null and not an unset pointer if a check below
    // throws.
    if (old_value)
        *old_value = nullptr;
    pdf_obj_dict &dict = pdf::require_dict(ctx, obj);
    require_name(ctx, key);
    // The dictionary gets its own reference to the key and the caller keeps the one it has.
    // Without `old_value`, what was replaced is dropped on return.
    pdf::Obj replaced = put_entry(ctx, dict, kx::share(ctx, key), std::move(owned));
    if (old_value)
        *old_value = replaced.release();
}

void pdf_dict_put_drop(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value)
{
    pdf_dict_get_put_drop(ctx, dict, key, value, nullptr);
}

void pdf_dict_put(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_keep_obj(ctx, value));
}

void pdf_dict_puts(kx_context *ctx, pdf_obj *dict, const char *key, pdf_obj *value)
{
    // The temporary name lives until the put has returned, and by then the dictionary has its own
    // reference if it needs one.
    pdf_dict_put(ctx, dict, pdf::new_name(ctx, key).get(), value);
}

void pdf_dict_puts_drop(kx_context *ctx, pdf_obj *dict, const char *key, pdf_obj *value)
{
    // The put takes a second reference, and this one is given up at the end, also when making the
    // name throws.
    const pdf::Obj owned{ctx, value};
    pdf_dict_puts(ctx, dict, key, value);
}

void pdf_dict_del(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    require_name(ctx, key);
    delete_entry(ctx, pdf::require_dict(ctx, dict), Key{key});
}

void pdf_dict_dels(kx_context *ctx, pdf_obj *obj, const char *key)
{
    pdf_obj_dict &dict = pdf::require_dict(ctx, obj);
    if (!key)
        kx_throw(ctx, KX_ERROR_GENERIC, "key is null");
    delete_entry(ctx, dict, Key{key});
}

void pdf_dict_clear_val(kx_context *ctx, pdf_obj *obj, int index)
{
    pdf_obj_dict &dict = pdf::require_dict(ctx, obj);
    pdf::require_index(ctx, index, dict.entries.size());
    // Only the value becomes null. The entry and its key stay, so the length and all indices hold,
    // and a loop over the indices may clear as it goes.
    pdf_note_container_edit(ctx, dict, nullptr, dict.entries[index].key);
    kx::replace_ref(ctx, dict.entries[index].value, nullptr);
}

namespace pdf {

DictBuilder::DictBuilder(kx_context *ctx, pdf_document *doc, int capacity)
    : ctx_{ctx}, dict_{ctx, pdf_new_dict(ctx, doc, capacity)}, pending_{ctx}
{
}

void DictBuilder::put(Obj key, Obj value)
{
    auto &dict = static_cast<pdf_obj_dict &>(*dict_);
    // Up to 101 entries go straight in. The rest wait, because inserting each into a sorted
    // dictionary in arbitrary order would move many entries every time. The count of waiting puts
    // serves as their order: 0, 1, 2 and so on.
    if (dict.entries.size() <= most_unsorted_entries)
        static_cast<void>(put_entry(ctx_, dict, std::move(key), std::move(value)));
    else
        pending_.push({std::move(key), std::move(value), pending_.size()});
}

Obj DictBuilder::finish()
{
    // In this order each put lands at or near the end, and the last value of a repeated key still wins.
    std::ranges::sort(pending_, {}, [](const Pending &put) { return std::pair{name_text(put.key.get()), put.order}; });
    // Puts are waiting only if the dictionary has passed the limit, so the first of them sorts it
    // and the others are placed by halving.
    for (Pending &put : pending_)
        static_cast<void>(
            put_entry(ctx_, static_cast<pdf_obj_dict &>(*dict_), std::move(put.key), std::move(put.value)));
    // The builder gives its dictionary away, so nothing may be put after this.
    return std::move(dict_);
}

} // namespace pdf
