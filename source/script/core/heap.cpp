/*
 * Finds the records that can still be reached and frees the others. A collection flips the mark
 * value, which makes every survivor of the last one count as unmarked, then marks from the roots
 * and sweeps the four lists of the heap. The weight of what survived sets the distance to the next
 * collection and is charged as work.
 */
#include "script/core/heap.h"

#include "script/core/scope.h"
#include "script/core/state.h"
#include "script/regex/regex.h"

namespace {

// Scripts decide how long chains of references are, so objects wait on a list threaded through them instead of being
// marked recursively.
class Marker {
public:
    explicit Marker(unsigned char mark) : mark_(mark) {}

    // Returns the weight of what is alive, in records.
    std::int64_t mark_from_roots(scr_state *state)
    {
        const scr_prototypes &p = state->prototypes;
        for (scr_object *root : {p.object, p.array, p.function, p.boolean, p.number, p.string, p.regexp, p.date,
                                 state->registry, state->global, state->thrower})
            scr_mark_object(root);
        for (scr_object *prototype : p.errors)
            scr_mark_object(prototype);
        scr_mark_stack(state);

        scr_mark_env(state->scope);
        scr_mark_env(state->global_scope);
        for (int i = 0; i < state->saved_scope_count; ++i)
            scr_mark_env(state->saved_scopes[i]);

        // The object leaves the list before it is scanned, because scanning puts newly found
        // objects at the head of the same list.
        while (scr_object *object = to_scan_) {
            to_scan_ = object->next_to_scan;
            scan(object);
        }
        return live_records_ + live_bytes_ / scr_allocator::bytes_per_record;
    }

private:
    template <class Record>
    bool is_first_visit(Record *record)
    {
        // Accepting null here lets callers pass on absent prototypes, getters and outer scopes
        // unchecked.
        if (!record || record->mark == mark_)
            return false;
        record->mark = mark_;
        ++live_records_;
        return true;
    }

    void scr_mark_object(scr_object *object)
    {
        if (is_first_visit(object))
            object->next_to_scan = std::exchange(to_scan_, object);
    }

    void mark_value(const scr_value &value)
    {
        if (value.is_object())
            scr_mark_object(value.as_object());
        // A text is marked together with all its prefixes, so the walk can stop at the first one
        // already marked. Shared prefixes are thus counted once.
        for (scr_heap_text *text = value.heap_text(); is_first_visit(text); text = text->prefix)
            live_bytes_ += text->last_piece().size();
    }

    void scr_mark_stack(scr_state *state)
    {
        // Slots above the top are not marked and may refer to freed records. Code that raises the
        // top again must overwrite them first, as restore does in errors.cpp.
        for (const scr_value &value : std::span{state->values.data(), state->top})
            mark_value(value);
        for (int i = 0; i < state->try_count; ++i)
            mark_value(state->try_records[i].completion);
    }

    void scr_mark_env(scr_env *scope)
    {
        for (; is_first_visit(scope); scope = scope->outer)
            scr_mark_object(scope->variables);
    }

    // The parser bounds how deep functions nest.
    void scr_mark_function(scr_function *function)
    {
        if (is_first_visit(function))
            for (scr_function *inner : function->functions)
                scr_mark_function(inner);
    }

    void scan(const scr_object *object)
    {
        scr_mark_object(object->prototype);
        object->properties.for_each([this](const scr_property &property) {
            mark_value(property.value);
            scr_mark_object(property.getter);
            scr_mark_object(property.setter);
        });
        live_bytes_ += object->properties.slot_count() * sizeof(scr_property);

        // A type that refers to further records needs a branch here, or they are freed while in
        // use. Userdata has none: what only its data refers to is not kept alive.
        if (object->type == SCR_CLASS_FUNCTION || object->type == SCR_CLASS_SCRIPT) {
            scr_mark_env(object->closure.scope);
            scr_mark_function(object->closure.function);
        } else if (object->type == SCR_CLASS_STRING) {
            mark_value(object->primitive);
        } else if (object->type == SCR_CLASS_REGEXP) {
            mark_value(object->regexp.source);
        } else if (object->type == SCR_CLASS_ITERATOR) {
            scr_mark_object(object->iterator.target);
        }
    }

    unsigned char mark_;
    scr_object *to_scan_ = nullptr;
    std::int64_t live_records_ = 0;
    std::int64_t live_bytes_ = 0;
};

// The variables of a scope are an object on a list of their own, so nothing is released with the
// scope.
void release_parts(scr_state *, scr_env *) {}

void release_parts(scr_state *state, scr_heap_text *text)
{
    state->memory.free(text->joined);
}

void release_parts(scr_state *state, scr_function *function)
{
    function->code.release(state->memory);
    function->functions.release(state->memory);
    function->numbers.release(state->memory);
    function->strings.release(state->memory);
    function->variables.release(state->memory);
}

// A finalizer runs in the middle of the sweep. The object's properties are already released, and
// other dead objects may be gone, so it must not rely on either.
void release_parts(scr_state *state, scr_object *object)
{
    object->properties.release(state->memory);
    if (object->type == SCR_CLASS_REGEXP)
        scr_regex_drop(state->memory, object->regexp.program);
    else if (object->type == SCR_CLASS_ITERATOR)
        state->memory.free(object->iterator.cells);
    else if (object->type == SCR_CLASS_USERDATA && object->user.finalize)
        object->user.finalize(state, object->user.data);
}

template <class Record>
void sweep_list(scr_state *state, Record **link)
{
    // `link` is the address of the pointer that leads to the record, so the first record of a list
    // is removed like any other.
    while (Record *record = *link) {
        if (record->mark == state->heap.mark) {
            link = &record->next;
            continue;
        }
        *link = record->next;
        release_parts(state, record);
        state->memory.free(record);
    }
}

void sweep(scr_state *state)
{
    sweep_list(state, &state->heap.scopes);
    sweep_list(state, &state->heap.functions);
    sweep_list(state, &state->heap.objects);
    sweep_list(state, &state->heap.texts);
}

// Two values are enough because a full sweep leaves only records with the current mark. If the
// survivors carry 1, the next collection uses 2, and whatever still has 1 after marking is
// garbage.
void flip_mark(scr_heap &heap)
{
    heap.mark = heap.mark == 1 ? 2 : 1;
}

} // namespace

void scr_collect_garbage(scr_state *state)
{
    scr_heap &heap = state->heap;
    flip_mark(heap);
    const std::int64_t alive = Marker{heap.mark}.mark_from_roots(state);
    sweep(state);

    state->memory.allocation_count = 0;
    // A weight of 50000 makes the next interval 50000, while 3000 leaves it at the least, 10000.
    if (!heap.eager)
        heap.interval = std::max(scr_heap::least_interval, alive);
    // Marking a record takes about as long as a few instructions. A collection before every instruction is a test of
    // the native code, whose scripts would not get far at that weight.
    state->memory.count_work(heap.eager ? alive / 4 : alive * 2);
}

void scr_free_heap(scr_state *state)
{
    // Nothing is marked after the flip, so the sweep finds no record with the current mark and
    // frees them all.
    flip_mark(state->heap);
    sweep(state);
}
