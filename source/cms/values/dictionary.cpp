/*
 * Keeps metadata entries in a singly linked list that owns them, with new ones put at the head.
 * Contents travel between entries as views: `fields` exposes them and `fill` copies them into
 * storage of the new entry.
 */
#include "cms/values/dictionary.h"

namespace kx::cms {

cmsDictionaryEntry::Fields cmsDictionaryEntry::fields() const
{
    Fields fields{{name_.data(), name_.size()}, std::nullopt, display_name_.get(), display_value_.get()};
    // The flag tells an empty value from an absent one, which the array alone could not.
    if (has_value_)
        fields.value.emplace(value_.data(), value_.size());
    return fields;
}

// Meant for a fresh entry, because the texts are appended to what is already there. After a
// failure the entry may be partly filled and should be discarded.
bool cmsDictionaryEntry::fill(cmsEngineContext *ctx, const Fields &fields)
{
    has_value_ = fields.value.has_value();
    return name_.append(ctx, fields.name) && (!fields.value || value_.append(ctx, *fields.value)) &&
           display_name_.copy(ctx, fields.display_name) && display_value_.copy(ctx, fields.display_value);
}

void cmsDictionaryEntry::dispose(cmsEngineContext *ctx)
{
    name_.dispose(ctx);
    value_.dispose(ctx);
    display_name_.dispose(ctx);
    display_value_.dispose(ctx);
}

void cmsDictionary::dispose(cmsEngineContext *ctx)
{
    // The next pointer is read before the entry is destroyed, and `first` never points at a
    // destroyed one.
    while (first)
        destroy(ctx, std::exchange(first, first->next));
}

Owner<cmsDictionary> cmsNewDictionary(cmsEngineContext *ctx)
{
    return make<cmsDictionary>(ctx);
}

bool cmsDictionaryAdd(cmsEngineContext *ctx, cmsDictionary &dictionary, const cmsDictionaryEntry::Fields &fields)
{
    auto entry = make<cmsDictionaryEntry>(ctx);
    if (!entry || !entry->fill(ctx, fields))
        return false;
    // Linking comes after filling, so a failed addition leaves the dictionary unchanged.
    entry->next = dictionary.first;
    dictionary.first = entry.release();
    return true;
}

Owner<cmsDictionary> duplicate(cmsEngineContext *ctx, const cmsDictionary &dictionary)
{
    auto copy = cmsNewDictionary(ctx);
    for (const cmsDictionaryEntry *entry = dictionary.first; copy && entry; entry = entry->next)
        if (!cmsDictionaryAdd(ctx, *copy, entry->fields()))
            return {};
    return copy;
}

} // namespace kx::cms
