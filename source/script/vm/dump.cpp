// What the debugger statement prints.
#include "script/builtins/regexp.h"
#include "script/core/errors.h"
#include "script/core/iterator.h"
#include "script/core/opcodes.h"
#include "script/core/scope.h"
#include "script/text/text.h"
#include "script/vm/vm.h"

#include <charconv>
#include <cstdio>

namespace {

// Prints a compiled function and the live state of the interpreter as text on standard output. A
// table built from the instruction list tells the code printer which operands follow each opcode,
// so that a single cursor can walk the whole word array. Control enters through scr_dump_trap,
// which prints the function with its nested functions, then the value stack, the scope chain from
// the innermost scope outwards, and the call trace. Stack slots and scope variables go through the
// same value printer.
enum class Operands { none, integer, number, string, name, regexp };

struct Instruction {
    const char *name;
    Operands operands;
};

// Indexed by the opcode word itself, so the entries must stand in the order of the opcodes'
// numeric values. The subscript skips the three characters of the prefix: op_jump is listed as
// "jump".
constexpr Instruction scr_opcode_names[] = {
#define X(opcode, operands) {&#opcode[sizeof "op_" - 1], Operands::operands},
    SCR_INSTRUCTIONS(X)
#undef X
};

constexpr int value_precision = 9;
constexpr int wrapper_precision = 6;

// As "%g", but whatever the host's locale.
scr_number_buffer general_form(double number, int precision)
{
    // std::to_chars writes no terminator. The buffer starts zeroed and its last element is kept
    // out of the range, so the text ends in a zero even when it fills the rest.
    scr_number_buffer text{};
    std::to_chars(text.data(), &text.back(), number, std::chars_format::general, precision);
    return text;
}

// Moves `next` past exactly the words that belong to the instruction: none, one, or two for a
// regexp. One word too few or too many would make dump_code take an operand for an opcode.
void dump_operands(scr_state *state, const scr_function &function, Operands operands, const scr_word *&next)
{
    scr_text_buffer text{state};
    switch (operands) {
    case Operands::none:
        return;
    case Operands::integer:
        text.append(scr_format("%d", *next++).data());
        break;
    case Operands::number:
        text.append(general_form(function.numbers[*next++], value_precision).data());
        break;
    case Operands::string:
        text.append_quoted(function.strings[*next++]->view(), "'");
        break;
    case Operands::name:
        text.append(function.strings[*next++]->view());
        break;
    case Operands::regexp:
        scr_append_regexp_literal(text, function.strings[next[0]]->view(), next[1]);
        next += 2;
        break;
    }
    std::printf(" %s", text.c_str());
}

void dump_code(scr_state *state, const scr_function &function)
{
    std::printf("{\n");
    for (const scr_word *next = function.code.begin(); next != function.code.end();) {
        // Taken before the opcode is read, so it is the index of the opcode itself. Jump operands
        // count from the start of the code too, so "jump 12" leads to the line labelled 12.
        const auto offset = static_cast<int>(next - function.code.begin());
        const Instruction &instruction = scr_opcode_names[*next++];
        std::printf("% 5d: %s", offset, instruction.name);
        dump_operands(state, function, instruction.operands, next);
        std::printf("\n");
    }
    std::printf("}\n");
}

void scr_dump_function(scr_state *state, const scr_function &function)
{
    std::printf("%s(%d)\n", function.name, function.parameter_count);
    if (function.lightweight)
        std::printf("\tlightweight\n");
    if (function.uses_arguments)
        std::printf("\targuments\n");
    std::printf("\tsource %s:%d\n", function.source_name, function.first_line);
    for (int i = 0; i < function.functions.size(); ++i)
        std::printf("\tfunction %d %s\n", i, function.functions[i]->name);
    // Numbered from 1 because slot 0 of a frame holds `this`; the numbers match the operands of
    // getlocal and setlocal.
    for (int i = 0; i < function.variables.size(); ++i)
        std::printf("\tlocal %d %s\n", i + 1, function.variables[i]->bytes());

    dump_code(state, function);

    // Nested functions follow the code of their parent, under the index that the closure
    // instruction uses.
    for (int i = 0; i < function.functions.size(); ++i) {
        std::printf("function %d ", i);
        scr_dump_function(state, *function.functions[i]);
    }
}

int dump_object(const scr_object *object)
{
    const void *address = object;
    switch (object->type) {
    case SCR_CLASS_ARRAY:
        return std::printf("[Array %p]", address);
    case SCR_CLASS_FUNCTION: {
        const scr_function &code = *object->closure.function;
        return std::printf("[Function %p, %s, %s:%d]", address, code.name, code.source_name, code.first_line);
    }
    case SCR_CLASS_SCRIPT:
        return std::printf("[Script %s]", object->closure.function->source_name);
    case SCR_CLASS_NATIVE:
        return std::printf("[CFunction %s]", object->native.name);
    case SCR_CLASS_ERROR:
        return std::printf("[Error]");
    case SCR_CLASS_BOOLEAN:
        return std::printf("[Boolean %d]", object->primitive.as_boolean());
    case SCR_CLASS_NUMBER:
        return std::printf("[Number %s]", general_form(object->primitive.as_number(), wrapper_precision).data());
    case SCR_CLASS_STRING:
        return std::printf("[String'%s']", object->primitive.as_text().data());
    case SCR_CLASS_ITERATOR:
        return std::printf("[Iterator %p]", address);
    case SCR_CLASS_USERDATA:
        return std::printf("[Userdata %s %p]", object->user.tag, object->user.data);
    default:
        return std::printf("[Object %p]", address);
    }
}

void scr_dump_value(const scr_state *state, const scr_value &value)
{
    // The tests for primitives come first, since what is left at the end is read as an object.
    if (value.is_nullish())
        std::printf("%s", value.is_null() ? "null" : "undefined");
    else if (value.is_boolean())
        std::printf("%s", value.as_boolean() ? "true" : "false");
    else if (value.is_number())
        std::printf("%s", general_form(value.as_number(), value_precision).data());
    else if (value.is_text())
        std::printf("'%s'", value.as_text().data());
    else if (value.as_object() == state->global)
        std::printf("[Global]");
    else
        dump_object(value.as_object());
}

void scr_dump_stack(const scr_state *state)
{
    std::printf("stack {\n");
    // The top is one past the last value, so an empty stack prints no slots. The '>' marks the
    // slot where the current frame begins, which is its `this`.
    for (const scr_value *slot = state->values.data(); slot != state->top; ++slot) {
        std::printf("%c% 4d: ", slot == state->bottom ? '>' : ' ', static_cast<int>(slot - state->values.data()));
        scr_dump_value(state, *slot);
        std::printf("\n");
    }
    std::printf("}\n");
}

void scr_dump_scopes(scr_state *state)
{
    int number = 0;
    for (const scr_env *scope = state->scope; scope; scope = scope->outer) {
        scr_name_list names{state->memory};
        scr_list_names(state, scope->variables, scr_name_set::own, names);

        std::printf("scope %d {\n", number++);
        for (const scr_name_cell &name : names) {
            std::printf("\t%s: ", scr_key_text{state, name.key}.c_str());
            // The lookup is dereferenced unchecked: the name was listed from this same object just
            // before.
            scr_dump_value(state, scr_find_property(scope->variables, name.key)->value);
            std::printf(",\n");
        }
        std::printf("}\n");
    }
}

void scr_dump_trace(const scr_state *state)
{
    std::printf("stack trace:\n");
    for (int depth = state->trace_depth; depth >= 0; --depth)
        std::printf("%s\n", scr_describe_call(state->trace[depth], "").data());
}

} // namespace

void scr_dump_trap(scr_state *state, const scr_function &function, int offset)
{
    // With an offset of zero or less the code is left out and just the state is printed.
    if (offset > 0) {
        std::printf("trap at %d in function ", offset);
        scr_dump_function(state, function);
    }
    scr_dump_stack(state);
    scr_dump_scopes(state);
    scr_dump_trace(state);
}
