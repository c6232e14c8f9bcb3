// Throwing, catching, and the error objects that the interpreter raises.
#pragma once

#include "script/core/state.h"

#include <cstdarg>

// A formatted text, cut to 255 bytes.
using scr_message = std::array<char, 256>;

SCR_PRINTF(1) scr_message scr_format(const char *format, ...);
[[gnu::format(printf, 1, 0)]] scr_message scr_format_list(const char *format, std::va_list arguments);

// Declares `message` and formats the variable arguments that follow the parameter `format` into it.
#define SCR_FORMAT_ARGUMENTS(message, format)                                                                          \
    std::va_list arguments;                                                                                            \
    va_start(arguments, format);                                                                                       \
    const scr_message message = scr_format_list(format, arguments);                                                    \
    va_end(arguments)

// "\tat name (source:line)", or as much of it as the entry knows.
scr_message scr_describe_call(const scr_trace_entry &entry, const char *prefix);

// Pushes the calls in progress as a text, without the innermost `skipped` ones; or nothing when no call remains.
bool scr_push_stack_trace(scr_state *state, int skipped);

// Pushes an error object. A null message leaves the prototype's in force.
void scr_new_error(scr_state *state, scr_error_kind kind, const char *message, int skipped_calls = 0);

[[noreturn]] void scr_raise(scr_state *state, scr_error_kind kind, const char *message);

// Raises an error whose message begins with a place in a source text.
[[noreturn]] void scr_raise_at(scr_state *state, scr_error_kind kind, const char *source_name, int line,
                               const char *message);

// Pushes a try record. Whoever does so must catch scr_exception until the record is gone.
scr_try_record &scr_begin_try(scr_state *state);
void scr_end_try(scr_state *state);

// Pops the innermost try record, restores the state from it and pushes the thrown value.
const scr_try_record &scr_unwind_to_try(scr_state *state, scr_value thrown);
