/*
 * Strings the glyphs of several dictionaries together under consecutive IDs: gather() notes the ID
 * at which each dictionary starts, and the lookup searches these starts. Glyphs of the dictionary
 * still being decoded follow the imported ones.
 */
#include "jbig2/regions/symbols.h"

namespace kx::jbig2 {

bool SymbolList::gather(const Job &job)
{
    for (const uint32_t number : job.segment.referred_to) {
        const auto *set = job.result_of<Jbig2GlyphSet>(number);
        if (!set || set->exported.empty() || !set->exported.front())
            continue;
        if (imported_count_ + set->count > most_symbols || !sets_.push({imported_count_, set}))
            return job.fatal("failed to allocate referred list of symbol dictionaries");
        imported_count_ += set->count;
    }
    return true;
}

SymbolList::Symbol SymbolList::operator[](int64_t id) const
{
    if (id >= imported_count_) {
        const auto index = static_cast<int>(id - imported_count_);
        return {&(*new_glyphs_)[index], dictionary_count(), index};
    }
    // Finds the last set that starts at or before the ID. Sets of 3 and 5 symbols start at 0 and
    // 3, so ID 4 is index 1 of the second.
    const NumberedSet *home = std::ranges::upper_bound(sets_, id, {}, &NumberedSet::first_id) - 1;
    const auto index = static_cast<int>(id - home->first_id);
    const auto &glyphs = home->set->exported;
    return {std::cmp_less(index, glyphs.size()) ? glyphs[index] : nullptr, static_cast<int>(home - sets_.data()),
            index};
}

} // namespace kx::jbig2
