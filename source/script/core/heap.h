// The mark-and-sweep collector.
#pragma once

#include "script/core/function.h"
#include "script/core/object.h"

struct scr_heap {
    // A collection is due after this many new records, or after as many as survived the last one if that is more: a
    // fixed interval would make the building of a large structure quadratic.
    static constexpr std::int64_t least_interval = 10000;

    scr_env *scopes = nullptr;
    scr_function *functions = nullptr;
    scr_object *objects = nullptr;
    scr_heap_text *texts = nullptr;

    unsigned char mark = 1; // alternates between 1 and 2, so that marks never need clearing
    bool eager = false;
    std::int64_t interval = least_interval;
};

// Frees what cannot be reached. It allocates nothing, and runs only between two instructions or before a script.
void scr_collect_garbage(scr_state *state);

// Frees every record.
void scr_free_heap(scr_state *state);
