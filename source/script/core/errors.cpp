/*
 * Creates error objects, throws them as C++ exceptions and puts the state back when one is caught.
 * The raising functions push an error object with its stack trace and throw the value on top of
 * the stack. A try record holds the stack and scope positions of the moment it was made, and
 * restore returns to them. An exception is thrown only while a try record is in place; otherwise
 * the panic handler runs and the process ends.
 */
#include "script/core/errors.h"

#include "script/text/text.h"
#include "support/scope.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void throw_value(scr_state *state, const scr_value &value)
{
    if (state->try_count > 0)
        throw scr_exception{value};
    state->panic(state);
    std::abort();
}

scr_try_record snapshot(scr_state *state)
{
    // The recorded top is at most the last slot, so that restore has room for the thrown value
    // even if the stack was full.
    return {.scope = state->scope,
            .saved_scope_count = state->saved_scope_count,
            .trace_depth = state->trace_depth,
            .top = std::min(state->top, &state->values.back()),
            .bottom = state->bottom,
            .strict = state->strict,
            .handler = nullptr,
            .completion = scr_value::undefined()};
}

// Copying `thrown` keeps it intact while slots are overwritten. If the record has top 10 and the
// stack is now at 7, slots 7 to 9 become undefined, the value goes into slot 10 and the top is 11.
// The try count is left to the callers.
void restore(scr_state *state, const scr_try_record &record, scr_value thrown)
{
    state->scope = record.scope;
    state->saved_scope_count = record.saved_scope_count;
    state->trace_depth = record.trace_depth;
    state->bottom = record.bottom;
    state->strict = record.strict;

    // What was popped since the record was made may have been collected.
    std::fill(std::min(state->top, record.top), record.top, scr_value::undefined());
    state->top = record.top;
    *state->top++ = thrown;
}

} // namespace

scr_message scr_format_list(const char *format, std::va_list arguments)
{
    scr_message message{};
    std::vsnprintf(message.data(), message.size(), format, arguments);
    message.back() = '\0';
    return message;
}

scr_message scr_format(const char *format, ...)
{
    SCR_FORMAT_ARGUMENTS(message, format);
    return message;
}

void scr_throw(scr_state *state)
{
    throw_value(state, state->value_at(-1));
}

void scr_throw_stack_overflow(scr_state *state)
{
    // Building an error object takes stack slots, which have just run out, so a literal is thrown.
    throw_value(state, scr_value::literal("stack overflow"));
}

scr_try_record &scr_begin_try(scr_state *state)
{
    if (state->try_count == SCR_MAX_TRY_RECORDS)
        scr_raise_error(state, "try: exception stack overflow");
    return state->try_records[state->try_count++] = snapshot(state);
}

void scr_end_try(scr_state *state)
{
    if (state->try_count == 0)
        scr_raise_error(state, "endtry: exception stack underflow");
    --state->try_count;
}

const scr_try_record &scr_unwind_to_try(scr_state *state, scr_value thrown)
{
    // The reference points to a slot that is already free: the next scr_begin_try overwrites it,
    // so the record must be read before that.
    const scr_try_record &record = state->try_records[--state->try_count];
    restore(state, record, thrown);
    return record;
}

// It keeps its own copy of the record, so that even the lack of a free one ends here and not in the caller's caller.
int scr_run_protected(scr_state *state, void (*body)(const void *closure), const void *closure)
{
    const scr_try_record record = snapshot(state);
    const kx::ScopedValue outer_count{state->try_count, state->try_count};
    if (state->try_count == 0)
        state->memory.start_run();
    try {
        scr_begin_try(state);
        body(closure);
        return 0;
    } catch (const scr_exception &exception) {
        // The stack ends at the recorded top plus the thrown value, whatever the body had pushed
        // or popped.
        restore(state, record, exception.value);
        return 1;
    }
}

scr_message scr_describe_call(const scr_trace_entry &entry, const char *prefix)
{
    if (entry.line <= 0)
        return scr_format("%s\tat %s (%s)", prefix, entry.name, entry.source_name);
    if (*entry.name)
        return scr_format("%s\tat %s (%s:%d)", prefix, entry.name, entry.source_name, entry.line);
    return scr_format("%s\tat %s:%d", prefix, entry.source_name, entry.line);
}

bool scr_push_stack_trace(scr_state *state, int skipped)
{
    if (state->trace_depth <= skipped)
        return false;
    scr_text_buffer trace{state};
    // Runs from the innermost call down to entry 1; entry 0 is not listed. A depth of 3 with 1
    // skipped gives entries 2 and 1.
    for (int depth = state->trace_depth - skipped; depth > 0; --depth)
        trace.append(scr_describe_call(state->trace[depth], "\n").data());
    trace.push();
    return true;
}

void scr_new_error(scr_state *state, scr_error_kind kind, const char *message, int skipped_calls)
{
    scr_push_instance(state, SCR_CLASS_ERROR, state->prototypes.errors[kind]);
    if (message) {
        scr_push_text(state, message);
        // The object is at -2 because the value lies above it; setting the property pops the value
        // and leaves the object on top.
        scr_set_property(state, -2, "message");
    }
    if (scr_push_stack_trace(state, skipped_calls))
        scr_set_property(state, -2, "stackTrace");
}

void scr_push_error(scr_state *state, const char *message)
{
    scr_new_error(state, SCR_ERROR, message);
}

void scr_raise(scr_state *state, scr_error_kind kind, const char *message)
{
    scr_new_error(state, kind, message);
    scr_throw(state);
}

void scr_raise_at(scr_state *state, scr_error_kind kind, const char *source_name, int line, const char *message)
{
    scr_text_buffer text{state};
    // Only the place goes through scr_format, so the message itself is not cut here.
    text.append(scr_format("%s:%d: ", source_name, line).data());
    text.append(message);
    scr_raise(state, kind, text.c_str());
}

#define DEFINE_RAISE_FUNCTION(name, kind)                                                                              \
    void name(scr_state *state, const char *format, ...)                                                               \
    {                                                                                                                  \
        SCR_FORMAT_ARGUMENTS(message, format);                                                                         \
        scr_raise(state, kind, message.data());                                                                        \
    }

DEFINE_RAISE_FUNCTION(scr_raise_error, SCR_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_eval_error, SCR_EVAL_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_range_error, SCR_RANGE_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_reference_error, SCR_REFERENCE_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_syntax_error, SCR_SYNTAX_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_type_error, SCR_TYPE_ERROR)
DEFINE_RAISE_FUNCTION(scr_raise_uri_error, SCR_URI_ERROR)
