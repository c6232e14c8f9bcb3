// Interned texts, and the mapping between texts and property keys.
#pragma once

#include "script/core/table.h"
#include "script/core/value.h"

struct scr_intern_node {
    scr_heap_text *text = nullptr;
    std::uint32_t text_hash = 0;

    bool is_vacant() const { return !text; }
    std::uint32_t hash() const { return text_hash; }
};

// The interned texts of a state. They live as long as it does.
struct scr_names {
    scr_table<scr_intern_node> by_text;
    scr_vector<scr_heap_text *> by_key;
};

// Interns the names that scr_key lists.
void scr_init_names(scr_state *state);
void scr_free_names(scr_state *state);

// The same record for equal texts, with its key set.
scr_heap_text *scr_intern(scr_state *state, std::string_view text);

// The key under which a property of this name is stored.
scr_key scr_make_key(scr_state *state, std::string_view name);

// The same without interning the name: scr_key::none when no property can have it.
scr_key scr_find_key(scr_state *state, std::string_view name);

// The same for the value in a stack slot, which is converted to text.
scr_key scr_value_to_key(scr_state *state, scr_value &slot);
scr_key scr_value_to_existing_key(scr_state *state, scr_value &slot);

// The name of a key as a text value.
scr_value scr_key_value(const scr_state *state, scr_key key);

// The name of a key, for messages and comparisons.
class scr_key_text {
public:
    scr_key_text(const scr_state *state, scr_key key) : text_(scr_key_value(state, key)) {}

    std::string_view view() const { return text_.as_text(); }
    const char *c_str() const { return view().data(); }

private:
    scr_value text_;
};
