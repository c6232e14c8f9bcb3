// Listing property names, always in the byte order of their texts.
#pragma once

#include "script/core/object.h"

struct scr_name_cell {
    scr_key key;
    int level; // how far up the prototype chain the name was found
};

using scr_name_list = scr_local_vector<scr_name_cell>;

enum class scr_name_set { own, own_enumerable, inherited_enumerable };

// Fills an empty list with the names of stored properties. Inherited names follow level by level, and a name that is
// enumerable on several levels counts on the deepest.
void scr_list_names(scr_state *state, const scr_object *object, scr_name_set set, scr_name_list &names);

// Takes a snapshot of the names that for-in visits.
scr_object *scr_new_iterator(scr_state *state, scr_object *target, scr_name_set set);

// Pushes an iterator over the own enumerable names and returns it.
scr_object *scr_push_own_iterator(scr_state *state, scr_object *target);

// The next name that still exists, or scr_key::none.
scr_key scr_next_iterator(scr_state *state, scr_object *iterator);
