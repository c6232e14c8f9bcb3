// Whole functions: where their variables live, and the code that declares them.
#include "script/compiler/compile.h"
#include "script/compiler/compiler.h"
#include "script/compiler/parser.h"

using enum scr_node_kind;
using enum scr_opcode;

namespace {

constexpr const char *function_text_name = "[string]";

// The parts of one function to compile; a null pointer means that the part is absent or empty.
// `binds_own_name` requires a name.
struct Definition {
    scr_ast_node *name = nullptr;
    scr_ast_node *parameters = nullptr;
    scr_ast_node *body = nullptr;
    bool script = false;
    bool binds_own_name = false;
};

bool is_variable_named(const scr_ast_node &node, scr_key name)
{
    // Member names have the kind `identifier`, so `o.eval` and `o.arguments` do not match.
    return node.kind == exp_identifier && node.text->key == name;
}

// A function is lightweight unless something in it could reach its variables by name.
void analyse(scr_compiler &compiler, scr_ast_node *body)
{
    // The walk reaches a call before its callee, so the callee of `eval(s)` is recognised by its
    // address when its turn comes. Any other mention, such as `var e = eval`, raises an EvalError.
    scr_function &function = compiler.function;
    const scr_ast_node *direct_eval = nullptr;
    scr_walk(body, [&](scr_ast_node &node) {
        if (node.kind == exp_call && is_variable_named(*node.a, scr_key::eval))
            direct_eval = node.a;
        else if (is_variable_named(node, scr_key::eval) && &node != direct_eval)
            scr_raise_at(compiler.state, SCR_EVAL_ERROR, function.source_name, node.line, "invalid use of 'eval'");

        if (is_variable_named(node, scr_key::arguments))
            function.uses_arguments = true;
        // A try counts only if it has a catch block, whose variable needs a scope; try with
        // finally alone can stay lightweight.
        const bool opens_scope = node.is_function() || node.kind == stm_with || (node.kind == stm_try && node.c);
        if (opens_scope || direct_eval || function.uses_arguments)
            function.lightweight = false;
        // Nested functions are not entered; each is analysed when it is compiled itself.
        return !node.is_function();
    });
}

bool starts_with_use_strict(const scr_ast_node *body)
{
    // An expression statement is stored as the bare expression, so the directive shows up as a
    // string node in first place.
    return body && body->a->kind == exp_string && body->a->text->view() == "use strict";
}

template <class Visit>
void for_each_declared_variable(scr_ast_node *body, Visit visit)
{
    // Finds declarations in nested blocks and loops too, but not in nested functions. A name
    // declared twice is visited twice.
    scr_walk(body, [&](scr_ast_node &node) {
        if (node.kind == exp_var)
            visit(*node.a);
        return !node.is_function();
    });
}

void declare_parameters(scr_compiler &compiler, scr_ast_node *parameters)
{
    for (const scr_ast_node &name : scr_elements{parameters}) {
        compiler.check_declarable(name);
        if (compiler.function.strict && compiler.find_variable(name) != scr_index_map::absent)
            compiler.scr_compile_error(name, "duplicate formal parameter '%s'", name.text->bytes());
        // The result for the last parameter serves as the count, so parameters must be added
        // before any other variable. Outside strict mode `f(a, a)` adds both.
        compiler.function.parameter_count = compiler.scr_add_variable(name);
    }
}

void bind_own_name(scr_compiler &compiler, const scr_ast_node &name, scr_ast_node *body)
{
    // A parameter or variable of the same name wins, as in `(function f(f) {})`. Texts are
    // interned, so comparing pointers compares names.
    bool hidden = compiler.find_variable(name) != scr_index_map::absent;
    for_each_declared_variable(body, [&](const scr_ast_node &variable) { hidden |= variable.text == name.text; });
    if (hidden)
        return;

    compiler.scr_emit(op_current);
    // A lightweight function keeps its variables in numbered slots, any other finds them by name
    // at run time.
    if (compiler.function.lightweight)
        compiler.scr_emit(op_initlocal, compiler.scr_add_variable(name));
    else
        compiler.scr_emit_string(op_initvar, name.text);
}

void declare_variable(scr_compiler &compiler, const scr_ast_node &name)
{
    if (compiler.function.lightweight) {
        compiler.check_declarable(name);
        // The search also finds parameters, so `function f(a) { var a; }` keeps one slot, and with
        // it the argument passed in.
        if (compiler.find_variable(name) == scr_index_map::absent)
            compiler.scr_add_variable(name);
    } else {
        compiler.check_not_reserved(name);
        compiler.scr_emit_string(op_defvar, name.text);
    }
}

// Variables are declared first, then functions are created, before any statement runs; so a
// function can be called above its declaration. Storing by name suits every caller, because
// analyse never leaves a function that contains another one lightweight.
void hoist_declarations(scr_compiler &compiler, scr_ast_node *body)
{
    for_each_declared_variable(body, [&](const scr_ast_node &name) { declare_variable(compiler, name); });
    for (scr_ast_node &element : scr_elements{body}) {
        if (element.kind == fundec) {
            scr_compile_closure(compiler, element);
            compiler.scr_emit_string(op_initvar, element.a->text);
        }
    }
}

scr_function &new_function(const scr_compilation &compilation, const Definition &definition, bool strict)
{
    scr_function &function = *scr_new_record(compilation.state, compilation.state->heap.functions);
    function.source_name = compilation.source_name;
    function.script = definition.script;
    function.lightweight = !definition.script;
    function.strict = strict || starts_with_use_strict(definition.body);
    if (definition.name)
        function.name = definition.name->text->bytes();
    // Each part that exists overwrites the line of the one before, so the name takes precedence
    // over the parameters, and those over the body.
    for (const scr_ast_node *part : {definition.body, definition.parameters, definition.name})
        if (part)
            function.first_line = part->line;
    return function;
}

scr_function *scr_compile_function(scr_compilation &compilation, const Definition &definition, bool strict)
{
    scr_compiler compiler{compilation, new_function(compilation, definition, strict)};
    // Has to come first: the steps below choose between slots and names by the `lightweight` flag
    // that this settles.
    analyse(compiler, definition.body);
    declare_parameters(compiler, definition.parameters);
    if (definition.name)
        compiler.check_declarable(*definition.name);
    if (definition.binds_own_name)
        bind_own_name(compiler, *definition.name, definition.body);
    hoist_declarations(compiler, definition.body);

    // Between the statements of a script, the top of the stack holds its completion value.
    if (definition.script)
        compiler.scr_emit(op_undef);
    scr_compile_body(compiler, definition.body);
    // Supplies the result when control runs off the end of a function without a return statement.
    if (!definition.script)
        compiler.scr_emit(op_undef);
    compiler.scr_emit(op_return);
    return &compiler.function;
}

Definition scr_parse_function_text(scr_state *state, scr_syntax_tree &tree, const char *parameters, const char *body)
{
    // Members of a braced initialiser are evaluated in order, so bad parameters are reported
    // before a bad body.
    return {.parameters = scr_parser{state, tree, function_text_name, parameters}.parameters(),
            .body = scr_parser{state, tree, function_text_name, body}.scr_parse_program()};
}

scr_function *compile_outermost(scr_state *state, const char *source_name, const Definition &definition)
{
    // Functions keep this pointer, so the name is interned rather than borrowed from the caller.
    scr_compilation compilation{state, scr_intern(state, source_name)->bytes()};
    return scr_compile_function(compilation, definition, state->default_strict);
}

} // namespace

void scr_compile_closure(scr_compiler &compiler, scr_ast_node &node)
{
    // A finally block is compiled several times; later passes reuse the function but still emit
    // their own instruction and add another table entry.
    if (!node.compiled) {
        const bool is_accessor = node.kind == exp_prop_get || node.kind == exp_prop_set;
        // For an accessor `a` is the property name, which can be a number and is not a name to
        // declare.
        const Definition definition{.name = is_accessor ? nullptr : node.a,
                                    .parameters = node.b,
                                    .body = node.c,
                                    .binds_own_name = node.kind == exp_fun && node.a};
        node.compiled = scr_compile_function(compiler.compilation, definition, compiler.function.strict);
    }
    // The size before the push is the index of the new entry: with two functions in the table the
    // operand is 2.
    compiler.scr_emit(op_closure, compiler.function.functions.size());
    compiler.function.functions.push(compiler.state->memory, node.compiled);
}

scr_function *scr_compile(scr_state *state, const char *source_name, const char *source)
{
    // Released on return, so the resulting function must not keep pointers to nodes.
    scr_syntax_tree tree{state->memory};
    scr_ast_node *program = scr_parser{state, tree, source_name, source}.scr_parse_program();
    return compile_outermost(state, source_name, {.body = program, .script = true});
}

scr_function *scr_compile_function_text(scr_state *state, const char *parameters, const char *body)
{
    scr_syntax_tree tree{state->memory};
    // `script` stays false here, so the result is compiled as an ordinary function without a
    // completion value.
    return compile_outermost(state, function_text_name, scr_parse_function_text(state, tree, parameters, body));
}
