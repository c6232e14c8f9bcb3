// The compiler of one function: its tables, its names and the words it emits.
#pragma once

#include "script/compiler/ast.h"
#include "script/core/errors.h"

// What all functions of one source text share.
struct scr_compilation {
    scr_state *state;
    const char *source_name; // interned
    int statement_depth = 0;
};

// Numbers things that have a 64-bit identity, so that no table is searched linearly.
class scr_index_map {
public:
    static constexpr int absent = -1;

    int find(std::uint64_t identity) const;
    void set(scr_allocator &memory, std::uint64_t identity, int index);
    void release(scr_allocator &memory) { entries_.release(memory); }

private:
    struct Entry {
        std::uint64_t identity = 0;
        int index = absent;

        bool is_vacant() const { return index == absent; }
        std::uint32_t hash() const;
    };

    Entry *find_entry(std::uint64_t identity) const;

    scr_table<Entry> entries_;
};

class scr_compiler {
public:
    scr_compiler(scr_compilation &compilation, scr_function &function);

    scr_compilation &compilation;
    scr_state *const state;
    scr_function &function;

    [[noreturn]] SCR_PRINTF(3) void scr_compile_error(const scr_ast_node &node, const char *format, ...) const;

    // ---- Words

    int here() const { return function.code.size(); }
    void scr_emit(scr_opcode opcode);
    void scr_emit(scr_opcode opcode, int operand);
    void emit_word(int word);
    void scr_emit_number(double number);
    void scr_emit_string(scr_opcode opcode, scr_heap_text *text);

    // Records the node's line if the last one recorded differs.
    void emit_line(const scr_ast_node &node);

    // A forward jump. Returns the position to patch.
    int scr_emit_jump(scr_opcode opcode);
    void scr_emit_jump_to(scr_opcode opcode, int target);
    void scr_patch_jump(int position) { scr_patch_jump(position, here()); }
    void scr_patch_jump(int position, int target);

    // Pops a condition and runs the code that one of the two functions emits.
    template <class IfTrue, class IfFalse>
    void emit_choice(IfTrue if_true, IfFalse if_false)
    {
        const int to_true = scr_emit_jump(scr_opcode::op_jtrue);
        if_false();
        const int to_end = scr_emit_jump(scr_opcode::op_jump);
        scr_patch_jump(to_true);
        if_true();
        scr_patch_jump(to_end);
    }

    // ---- Names

    void check_not_reserved(const scr_ast_node &name) const;

    // Strict code must not declare `arguments` or `eval`.
    void check_declarable(const scr_ast_node &name) const;

    // The frame slot of the last variable with this name, or scr_index_map::absent.
    int find_variable(const scr_ast_node &name) const;
    int scr_add_variable(const scr_ast_node &name);

    // Emits `local` for a variable that lives in the frame, and `named` for any other.
    void scr_emit_variable(const scr_ast_node &name, scr_opcode local, scr_opcode named);
    void emit_assignment_to(const scr_ast_node &name);

private:
    scr_word checked_address(int address) const;

    scr_local<scr_index_map> numbers_;
    scr_local<scr_index_map> strings_;
    scr_local<scr_index_map> variables_;
    int last_line_ = 0;
};

// Emits code that leaves one value on the stack.
void scr_compile_expression(scr_compiler &compiler, scr_ast_node &node);

// Emits code that assigns the top value to a for-in target, and pops it.
void scr_compile_loop_assignment(scr_compiler &compiler, scr_ast_node &target);

// Emits the statements of a function or script.
void scr_compile_body(scr_compiler &compiler, scr_ast_node *statements);

// Compiles a nested function and emits code that pushes a closure of it.
void scr_compile_closure(scr_compiler &compiler, scr_ast_node &node);
