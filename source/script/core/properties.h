// The storage of an object's own properties.
#pragma once

#include "script/core/table.h"
#include "script/core/value.h"

struct scr_property {
    scr_value value = scr_value::undefined();
    scr_object *getter = nullptr;
    scr_object *setter = nullptr;
    scr_key key = scr_key::none;
    int flags = 0; // scr_property_flags; they are only ever added

    bool is_accessor() const { return getter || setter; }
    bool is_writable() const { return !(flags & SCR_NOT_WRITABLE); }
    bool is_enumerable() const { return !(flags & SCR_NOT_ENUMERABLE); }
    bool is_configurable() const { return !(flags & SCR_NOT_CONFIGURABLE); }

    bool is_vacant() const { return key == scr_key::none; }
    std::uint32_t hash() const { return static_cast<std::uint32_t>(key); }
};

// Elements that lie close together are kept in an array by their index, everything else in a hash table. A pointer to
// a property goes stale when the map changes, and so whenever script code runs.
class scr_property_map {
public:
    scr_property *find(scr_key key) const
    {
        if (scr_is_numeric_key(key)) {
            const int index = scr_key_index(key);
            if (index < elements_.size() && !elements_[index].is_vacant())
                return &elements_[index];
            if (index > highest_table_index_)
                return nullptr;
        }
        return table_.find(static_cast<std::uint32_t>(key), [key](const scr_property &p) { return p.key == key; });
    }

    // Adds a property that does not exist yet, with the value undefined and no flags.
    scr_property &insert(scr_allocator &memory, scr_key key);

    void remove(scr_property &property);

    // Removes the properties with the numeric keys from `first` to `last`.
    void remove_elements(int first, int last);

    // Visits the properties in no particular order.
    template <class Visit>
    void for_each(Visit visit) const
    {
        for (const std::span<scr_property> slots : {std::span{elements_.begin(), elements_.end()}, table_.slots()})
            for (scr_property &property : slots)
                if (!property.is_vacant())
                    visit(property);
    }

    // What for_each costs.
    std::size_t slot_count() const { return elements_.size() + table_.slots().size(); }

    void release(scr_allocator &memory);

private:
    void remove_table_elements(int first, int last);

    scr_vector<scr_property> elements_;
    scr_table<scr_property> table_;
    int element_count_ = 0;        // the slots of elements_ that are in use
    int highest_table_index_ = -1; // no numeric key in table_ is above this
};
