/*
 * Stores an object's properties in an element array or a hash table, chosen once, when the
 * property is inserted. A numeric key stays in the table even if the array later grows past its
 * index, so a lookup falls through a vacant element to the table. The count of used elements
 * steers the growth of the array, and the highest table index lets lookups and range removals skip
 * the table.
 */
#include "script/core/properties.h"

namespace {

// The element array may be half empty, and have this many more holes.
constexpr int tolerated_holes = 8;

} // namespace

scr_property &scr_property_map::insert(scr_allocator &memory, scr_key key)
{
    const scr_property property{.key = key};
    if (!scr_is_numeric_key(key))
        return table_.add(memory, property);

    const int index = scr_key_index(key);
    if (index >= elements_.size()) {
        // With 10 elements in use, index 28 still extends the array and index 29 goes to the
        // table.
        if (index > 2 * element_count_ + tolerated_holes) {
            highest_table_index_ = std::max(highest_table_index_, index);
            return table_.add(memory, property);
        }
        const int added = index + 1 - elements_.size();
        std::uninitialized_fill_n(elements_.extend(memory, added), added, scr_property{});
    }
    ++element_count_;
    return elements_[index] = property;
}

void scr_property_map::remove(scr_property &property)
{
    const int index = scr_is_numeric_key(property.key) ? scr_key_index(property.key) : INT_MAX;
    // The address decides, because a key whose index the array covers may still live in the table.
    if (index < elements_.size() && &elements_[index] == &property) {
        property = {};
        --element_count_;
    } else {
        table_.remove(property);
    }
}

void scr_property_map::remove_elements(int first, int last)
{
    for (int index = first; index < elements_.size(); ++index)
        element_count_ -= !elements_[index].is_vacant();
    elements_.truncate(first);

    if (first > highest_table_index_)
        return;
    remove_table_elements(first, std::min(last, highest_table_index_));
    // An upper bound is enough here; first - 1 need not be a key in use.
    if (last >= highest_table_index_)
        highest_table_index_ = first - 1;
}

// Walks the range or the table, whichever is shorter.
void scr_property_map::remove_table_elements(int first, int last)
{
    if (static_cast<std::size_t>(last - first) >= table_.slots().size()) {
        table_.remove_if(
            [&](const scr_property &p) { return p.key >= scr_index_key(first) && p.key <= scr_index_key(last); });
        return;
    }
    // The array already ends at or before first, so find can only return table entries here.
    for (int index = last; index >= first; --index)
        if (scr_property *property = find(scr_index_key(index)))
            table_.remove(*property);
}

void scr_property_map::release(scr_allocator &memory)
{
    elements_.release(memory);
    table_.release(memory);
}
