// The table of built-in names.
#include "pdf/file/object/records.h"

#include <algorithm>
#include <array>

namespace {

// Turns texts into the handles of built-in names and back. A handle is an index into name_table in
// the form of a pointer, so these names need no memory and can be compared as pointers. Both
// tables are built at compile time from one list, and `slots` leads from the hash of a text to its
// index.
#define NAME_TEXT(text) #text,
#define SPELLED_NAME_TEXT(identifier, text) text,
// The empty texts take the places of null and the booleans, whose handles come before those of the
// names.
constexpr std::array<std::string_view, PDF_OBJ_STATIC_END> name_table{"", "", "",
                                                                      PDF_BUILT_IN_NAMES(NAME_TEXT, SPELLED_NAME_TEXT)};
#undef NAME_TEXT
#undef SPELLED_NAME_TEXT

static_assert(std::ranges::is_sorted(name_table), "handles must be in the order of their texts");

constexpr size_t slot_count = 2048;

constexpr size_t first_slot(std::string_view text)
{
    uint32_t hash = 0;
    for (const char c : text)
        hash = hash * 131 + static_cast<uint8_t>(c);
    return (hash ^ hash >> 11) % slot_count;
}

// Wraps round at the end: slot 2047 is followed by slot 0.
constexpr size_t next_slot(size_t slot)
{
    return (slot + 1) % slot_count;
}

/// An open-addressed hash table of handles, in which null marks the vacant slots.
constexpr auto slots = [] {
    std::array<uint16_t, slot_count> table{};
    for (uint16_t handle = PDF_INDEX_FALSE + 1; handle < PDF_OBJ_STATIC_END; ++handle) {
        size_t slot = first_slot(name_table[handle]);
        while (table[slot] != PDF_INDEX_NULL)
            slot = next_slot(slot);
        table[slot] = handle;
    }
    return table;
}();

} // namespace

pdf_obj *pdf::find_built_in_name(std::string_view text)
{
    size_t slot = first_slot(text);
    // A text that is not in the table ends at a vacant slot, so there must always be one: the
    // names have to stay fewer than the slots. The vacant slot's 0 then becomes the null that
    // reports a miss.
    while (slots[slot] != PDF_INDEX_NULL && name_table[slots[slot]] != text)
        slot = next_slot(slot);
    return reinterpret_cast<pdf_obj *>(uintptr_t{slots[slot]});
}

std::string_view pdf::name_text(pdf_obj *obj)
{
    if (is_constant(obj))
        return name_table[reinterpret_cast<uintptr_t>(obj)];
    // An object that is no name has an empty text, so callers that must tell the two apart check
    // the kind first.
    auto *name = as<pdf_obj_name>(obj);
    return name ? name->text() : "";
}
