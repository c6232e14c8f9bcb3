// The host interface of the ECMAScript (ECMA-262 5.1) interpreter.
//
// Values. A host works on a stack of at most 255 values. An index i >= 0 counts from the bottom of the current frame
// (in a native function 0 is `this` and 1, 2, ... are the arguments), and -1 is the top value. An index that names no
// pushed value reads as undefined. Whenever a script is compiled or runs, the collector may free whatever is not
// reachable from the stack, the registry or the global object.
//
// Errors. Nearly every call can throw a script value: a push when the stack is full, an allocation when memory runs
// out, a conversion or property access when it runs script code. Such a throw is a C++ exception, so destructors run.
// It must end in a script's catch clause or in one of the protected calls below; with neither, the process is aborted.
// A native function is always below one of them, and raises an error simply by calling scr_raise_error. Host code
// outside a native function wraps its calls in scr_run_protected.
//
// The interpreter knows nothing of other error mechanisms. Let no foreign jump leave a native function or the body of
// a protected call, and let no script error cross a foreign try level: convert the arguments first, then open the
// level, and raise the script error after it has closed.
//
// A state is used by one thread at a time; different states share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#define SCR_PRINTF(format_position) [[gnu::format(printf, format_position, format_position + 1)]]

struct scr_state;
struct scr_object;

// Resizes `block` (null for a new one) and returns it, or returns null and leaves it alone. Size 0 frees it.
using scr_alloc_fn = void *(*)(void *context, void *block, std::size_t size);

// The body of a native function. Its result is whatever lies on top of the stack when it returns.
using scr_native_fn = void (*)(scr_state *state);

// Answers whether the host wants the running script stopped. It must not throw, and may be called from any step.
using scr_stop_fn = bool (*)(void *context);

// Releases the data of a userdata object, exactly once. It must not throw, and may only call scr_get_user_context.
using scr_finalize_fn = void (*)(scr_state *state, void *data);

enum scr_create_flags {
    SCR_CREATE_STRICT = 1,          // compile all code in strict mode
    SCR_CREATE_COLLECT_EAGERLY = 2, // collect before every instruction, to expose values that nothing keeps alive
};

enum scr_property_flags {
    SCR_NOT_WRITABLE = 1,
    SCR_NOT_ENUMERABLE = 2,
    SCR_NOT_CONFIGURABLE = 4,
    SCR_LOCKED = SCR_NOT_WRITABLE | SCR_NOT_ENUMERABLE | SCR_NOT_CONFIGURABLE,
};

// ---- Life cycle. None of these throws.

// Makes a state with the built-in library; null when memory runs out. A null allocator means realloc and free.
scr_state *scr_create(scr_alloc_fn allocator, void *allocator_context, int flags);

// Frees everything, running the finalisers that have not run yet. Null is ignored.
void scr_destroy(scr_state *state);

void scr_set_user_context(scr_state *state, void *context);
void *scr_get_user_context(scr_state *state);

// Budgets. Each outermost protected call, with all that runs below it, may take 50 million steps (instructions,
// regular-expression steps and collector work) and keep a heap of 64 MB. It is asked every 65536 steps whether to
// stop, if `stop` is not null. Past its steps, or when asked to stop, the code fails at every step with the text
// "script took too many steps" or "script stopped", so that no catch clause can go on; a heap past its size fails as
// when memory runs out.
void scr_set_stop_function(scr_state *state, scr_stop_fn stop, void *context);

// ---- Protected calls. None of them throws: they return 0 on success and 1 when a value was thrown.

// Runs `body`. On failure the stack is cut back to its height on entry and the thrown value is pushed.
[[nodiscard]] int scr_run_protected(scr_state *state, void (*body)(const void *closure), const void *closure);

template <class Body>
[[nodiscard]] int scr_run_protected(scr_state *state, const Body &body)
{
    return scr_run_protected(
        state, [](const void *closure) { (*static_cast<const Body *>(closure))(); }, &body);
}

// Compiles a script for the global scope and pushes it, or pushes the thrown value instead.
[[nodiscard]] int scr_compile_protected(scr_state *state, const char *source_name, const char *source);

// As scr_call; on failure the thrown value takes the place of the result.
[[nodiscard]] int scr_call_protected(scr_state *state, int argument_count);

// Compiles and runs a script and drops its result. The text of a thrown value goes to standard error.
int scr_run_text(scr_state *state, const char *source);

// As scr_to_text, but returns `fallback` when the conversion throws.
const char *scr_to_text_or_default(scr_state *state, int index, const char *fallback);

// As scr_to_text_or_default, in the host's form of scr_to_utf8.
const char *scr_to_utf8_or_default(scr_state *state, int index, const char *fallback);

// ---- Calling and throwing

// Replaces a function, a `this` value and the arguments by the result of the call.
void scr_call(scr_state *state, int argument_count);

// Replaces a function and the arguments by the result of `new`.
void scr_construct(scr_state *state, int argument_count);

// The number of arguments that the running native function was given. Missing ones are padded with undefined up to its
// declared length; an index beyond both reads whatever the function itself has pushed since.
int scr_argument_count(scr_state *state);

// Throws the top value.
[[noreturn]] void scr_throw(scr_state *state);

// Throw a new error of the kind named, with a message of at most 255 bytes and the call trace.
[[noreturn]] SCR_PRINTF(2) void scr_raise_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_eval_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_range_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_reference_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_syntax_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_type_error(scr_state *state, const char *format, ...);
[[noreturn]] SCR_PRINTF(2) void scr_raise_uri_error(scr_state *state, const char *format, ...);

// ---- Pushing. Texts are UTF-8 and hold no U+0000.

void scr_push_undefined(scr_state *state);
void scr_push_null(scr_state *state);
void scr_push_boolean(scr_state *state, bool value);
void scr_push_number(scr_state *state, double value);
void scr_push_text(scr_state *state, const char *text);
void scr_push_text_n(scr_state *state, const char *bytes, std::size_t size);

// Pushes UTF-8 as hosts write it, where a character above U+FFFF takes four bytes. Scripts see it as UTF-16: such a
// character becomes its two surrogates, and a malformed byte stays U+FFFD to them. Other texts are pushed unchanged.
void scr_push_utf8(scr_state *state, const char *text);

// Pushes a text without copying it; it must outlive the state.
void scr_push_literal(scr_state *state, const char *text);

// Pushes a text of one character, or undefined for character 0.
void scr_push_char(scr_state *state, char16_t character);

void scr_push_object(scr_state *state, scr_object *object);
void scr_push_copy(scr_state *state, int index);
void scr_push_global(scr_state *state);
void scr_push_current_function(scr_state *state);
void scr_push_new_object(scr_state *state);
void scr_push_new_array(scr_state *state);

// Pushes a new Error with this message and the call trace.
void scr_push_error(scr_state *state, const char *message);

// Pushes a new function. `name` must outlive the state.
void scr_push_native_function(scr_state *state, scr_native_fn body, const char *name, int length);

// Replaces the top value by a new object that has it as its prototype (none unless it is an object) and carries `data`.
// `tag` must outlive the state; `finalize` may be null. If the call throws, `data` still belongs to the caller.
void scr_push_userdata(scr_state *state, const char *tag, void *data, scr_finalize_fn finalize);

// ---- Testing. None of these throws.

bool scr_is_defined(scr_state *state, int index);
bool scr_is_undefined(scr_state *state, int index);
bool scr_is_null(scr_state *state, int index);
bool scr_is_object(scr_state *state, int index);
bool scr_is_array(scr_state *state, int index);
bool scr_is_callable(scr_state *state, int index);
bool scr_to_boolean(scr_state *state, int index);

// What the typeof operator says of the top value.
const char *scr_typeof(scr_state *state);

// ---- Converting. An object is replaced in its slot by its primitive value, and a number by its text.

double scr_to_number(scr_state *state, int index);

// Truncates and clamps to the range of int; NaN gives 0.
int scr_to_integer(scr_state *state, int index);

std::int32_t scr_to_int32(scr_state *state, int index);
std::uint32_t scr_to_uint32(scr_state *state, int index);

// The text may live in the slot itself: it is valid until that value is popped, moved or replaced.
const char *scr_to_text(scr_state *state, int index);

// As scr_to_text, but in well-formed UTF-8 for the host: each surrogate pair becomes one character, and a surrogate
// without its other half, or a malformed byte, becomes U+FFFD. A text that needs none of this is the slot's own; one
// that does is put in the slot in its place, and that value is the host's, no longer for scripts to read.
const char *scr_to_utf8(scr_state *state, int index);

// Null for undefined and null; throws a TypeError for anything else that is not a function.
scr_object *scr_to_callable_or_null(scr_state *state, int index);

// The data of a userdata object with this tag; throws a TypeError for any other value.
void *scr_get_userdata(scr_state *state, int index, const char *tag);

// ---- Moving and removing. These throw only when they reach outside the current frame.

void scr_pop(scr_state *state, int count);

// Pops the top value into the slot at `index`.
void scr_move_top_to(scr_state *state, int index);

void scr_remove(scr_state *state, int index);

// Moves the top value below the count - 1 values under it.
void scr_rotate(scr_state *state, int count);

// ---- Properties of the value at `index`, which is converted to an object. Getters and setters run.

// Pushes the property, or undefined.
void scr_get_property(scr_state *state, int index, const char *name);

// Pushes the property and returns true, or pushes nothing.
bool scr_has_property(scr_state *state, int index, const char *name);

// Pops the top value and assigns it.
void scr_set_property(scr_state *state, int index, const char *name);

// Pops the top value and defines it as an own property with these scr_property_flags.
void scr_define_property(scr_state *state, int index, const char *name, int flags);

// Pops a getter and, above it, a setter (each a function, undefined or null) and defines them.
void scr_define_accessor(scr_state *state, int index, const char *name, int flags);

// The "length" property, converted like scr_to_integer.
int scr_get_length(scr_state *state, int index);

// Pushes an element, or undefined.
void scr_get_index(scr_state *state, int index, int element);

// Pops the top value and assigns it to an element.
void scr_set_index(scr_state *state, int index, int element);

// ---- The registry, an object that only the host sees, and the global object. Setting and defining pop the top value.

void scr_get_registry(scr_state *state, const char *name);
void scr_set_registry(scr_state *state, const char *name);
void scr_set_global(scr_state *state, const char *name);
void scr_define_global(scr_state *state, const char *name, int flags);
