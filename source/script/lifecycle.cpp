// Making and destroying a state.
#include "script/builtins/library.h"
#include "script/core/scope.h"
#include "script/core/state.h"

#include <cstdio>

namespace {

void scr_default_report(scr_state *, const char *message)
{
    std::fprintf(stderr, "%s\n", message);
}

void scr_default_panic(scr_state *state)
{
    // Goes through state->report, so a host that has replaced the report function receives this
    // message too.
    state->report(state, "uncaught exception");
}

void populate(scr_state *state)
{
    scr_init_names(state);
    state->registry = scr_new_object(state, SCR_CLASS_OBJECT, nullptr);
    state->global = scr_new_object(state, SCR_CLASS_OBJECT, nullptr);
    // The environment wraps state->global, so the global object has to exist before this step.
    state->global_scope = scr_new_env(state, state->global, nullptr);
    state->scope = state->global_scope;
    scr_init_library(state);
}

} // namespace

scr_state *scr_create(scr_alloc_fn allocator, void *allocator_context, int flags)
{
    if (!allocator)
        allocator = scr_default_alloc;
    scr_allocator memory{allocator, allocator_context};
    // A failure here has to come back as null, since there is no state yet that could catch a
    // throw.
    void *block = memory.try_resize(nullptr, sizeof(scr_state));
    if (!block)
        return nullptr;

    scr_state *state = new (block) scr_state{memory};
    state->report = scr_default_report;
    state->panic = scr_default_panic;
    state->strict = state->default_strict = flags & SCR_CREATE_STRICT;
    state->trace[0] = {"-top-", "native", 0, 0};
    if (flags & SCR_CREATE_COLLECT_EAGERLY) {
        state->heap.eager = true;
        // Every allocation count from 0 up exceeds -1, so the first check in
        // scr_collect_garbage_if_due already collects.
        state->heap.interval = -1;
    }

    // True means that populate threw. The state may then be only partly filled, and scr_destroy
    // has to cope with that.
    if (scr_run_protected(state, [state] { populate(state); })) {
        scr_destroy(state);
        return nullptr;
    }
    return state;
}

void scr_destroy(scr_state *state)
{
    if (!state)
        return;
    scr_free_heap(state);
    state->regex_cache.release(state->memory);
    scr_free_names(state);
    // The block goes last because everything above is reached through it. The allocator is copied
    // out first, as state->memory lies inside the block being freed.
    scr_allocator{state->memory}.free(state);
}

void scr_set_user_context(scr_state *state, void *context)
{
    state->user_context = context;
}

void *scr_get_user_context(scr_state *state)
{
    return state->user_context;
}

void scr_set_stop_function(scr_state *state, scr_stop_fn stop, void *context)
{
    state->memory.set_stop_function(stop, context);
}
