// The interpreter's state.
#pragma once

#include "script/core/heap.h"
#include "script/core/names.h"
#include "script/core/object.h"
#include "script/regex/regex_cache.h"

// Scripts can see these limits, and they bound the native stack.
constexpr int SCR_MAX_VALUES = 255;
constexpr int SCR_MAX_CALLS = 63;
constexpr int SCR_MAX_TRY_RECORDS = 64;

enum scr_error_kind {
    SCR_ERROR,
    SCR_EVAL_ERROR,
    SCR_RANGE_ERROR,
    SCR_REFERENCE_ERROR,
    SCR_SYNTAX_ERROR,
    SCR_TYPE_ERROR,
    SCR_URI_ERROR,
    SCR_ERROR_KIND_COUNT,
};

using scr_report_fn = void (*)(scr_state *state, const char *message);
using scr_panic_fn = void (*)(scr_state *state);

struct scr_prototypes {
    scr_object *object, *array, *function, *boolean, *number, *string, *regexp, *date;
    std::array<scr_object *, SCR_ERROR_KIND_COUNT> errors;
};

// One call in progress.
struct scr_trace_entry {
    const char *name;
    const char *source_name;
    int line;
    int argument_count;
};

// What a throw puts back.
struct scr_try_record {
    scr_env *scope;
    int saved_scope_count;
    int trace_depth;
    scr_value *top;
    scr_value *bottom;
    bool strict;
    const scr_word *handler; // null for a protected call
    scr_value completion;    // in script code, the completion value before the try statement
};

// Throws the text "stack overflow".
[[noreturn]] void scr_throw_stack_overflow(scr_state *state);

struct scr_state {
    explicit scr_state(scr_allocator allocator) : memory(allocator) {}
    scr_state(const scr_state &) = delete;
    scr_state &operator=(const scr_state &) = delete;

    void require_room()
    {
        if (top >= values.data() + SCR_MAX_VALUES)
            scr_throw_stack_overflow(this);
    }

    // These four trust the caller to know what is on the stack.
    scr_value &peek(int depth = 0) { return top[-1 - depth]; }
    void drop(int count = 1) { top -= count; }
    scr_value pop() { return *--top; }
    void replace(int count, scr_value value)
    {
        top -= count - 1;
        peek() = value;
    }

    // The slot with a host index; one that holds undefined when the index names no pushed value.
    scr_value &value_at(int index)
    {
        const std::int64_t position = std::int64_t{index} + ((index < 0 ? top : bottom) - values.data());
        if (position >= 0 && position < top - values.data())
            return values[static_cast<std::size_t>(position)];
        return absent = scr_value::undefined();
    }

    scr_allocator memory;
    void *user_context = nullptr;
    scr_report_fn report = nullptr;
    scr_panic_fn panic = nullptr;
    bool default_strict = false;
    bool strict = false; // of the code that runs now
    std::uint32_t random_seed = 1;

    scr_heap heap;
    scr_names names;
    scr_regex_cache regex_cache;

    scr_prototypes prototypes{};
    scr_object *registry = nullptr;
    scr_object *thrower = nullptr; // ECMA-262 5.1, 13.2.3: the one [[ThrowTypeError]]
    scr_object *global = nullptr;
    scr_env *scope = nullptr;
    scr_env *global_scope = nullptr;

    // The stack never moves, so a reference to a slot survives any call. Its last slot is kept for a thrown value.
    std::array<scr_value, SCR_MAX_VALUES + 1> values{};
    scr_value *top = values.data();
    scr_value *bottom = values.data(); // the `this` of the current frame; the callee lies below it
    scr_value absent{};

    int saved_scope_count = 0;
    std::array<scr_env *, SCR_MAX_CALLS> saved_scopes{};

    int trace_depth = 0;
    std::array<scr_trace_entry, SCR_MAX_CALLS + 1> trace{};

    int try_count = 0;
    std::array<scr_try_record, SCR_MAX_TRY_RECORDS> try_records{};
};

inline void scr_push_value(scr_state *state, const scr_value &value)
{
    state->require_room();
    *state->top++ = value;
}

inline void scr_collect_garbage_if_due(scr_state *state)
{
    if (state->memory.allocation_count > state->heap.interval) [[unlikely]]
        scr_collect_garbage(state);
}

// Makes a record that the collector manages, at the head of its list.
template <class Record>
Record *scr_new_record(scr_state *state, Record *&list)
{
    Record *record = state->memory.create<Record>();
    record->next = std::exchange(list, record);
    ++state->memory.allocation_count;
    return record;
}
