// The code of statements, and of the jumps that leave them.
#include "script/compiler/compiler.h"
#include "support/scope.h"

using enum scr_node_kind;
using enum scr_opcode;

namespace {

// A jump compiles the finally blocks it crosses in its own place, so statements nest deeper here than in the tree.
constexpr int max_statement_depth = 200;

// Something that the code being compiled lies inside, and that a jump may aim at or have to undo.
struct Enclosure : kx::Pinned {
    enum class Kind {
        label,
        loop,
        for_in, // its iterator is on the stack
        switch_body,
        with,
        try_block,
        catch_block,
        pending_value, // a finally block, with the value being thrown or returned on the stack
    };

    struct Jump {
        scr_node_kind kind;
        int position;
    };

    bool is_loop() const { return kind == Kind::loop || kind == Kind::for_in; }
    bool is_label(const scr_ast_node &name) const { return kind == Kind::label && node.a->text == name.text; }

    // Whether one of the labels directly before this statement has the name.
    bool is_labelled(const scr_ast_node &name) const
    {
        for (const Enclosure *inner = this; inner->outer; inner = inner->outer) {
            if (inner->outer->kind != Kind::label || inner->outer->node.b != &inner->node)
                return false;
            if (inner->outer->is_label(name))
                return true;
        }
        return false;
    }

    Enclosure(scr_allocator &memory, Enclosure *&innermost, Kind kind, const scr_ast_node &node)
        : kind(kind), node(node), outer(innermost), jumps(memory), link_(innermost, this)
    {
    }

    const Kind kind;
    const scr_ast_node &node;
    Enclosure *const outer;
    scr_local_vector<Jump> jumps;

private:
    kx::ScopedValue<Enclosure *> link_;
};

using Kind = Enclosure::Kind;

class StatementCompiler {
public:
    explicit StatementCompiler(scr_compiler &compiler) : compiler_(compiler), script_(compiler.function.script) {}

    void statements(scr_ast_node *nodes)
    {
        for (scr_ast_node &node : scr_elements{nodes})
            scr_compile_statement(node);
    }

private:
    void scr_compile_statement(scr_ast_node &node)
    {
        int &depth = compiler_.compilation.statement_depth;
        const kx::ScopedValue level{depth, depth + 1};
        if (depth > max_statement_depth)
            compiler_.scr_compile_error(node, "too much recursion");
        compiler_.emit_line(node);

        // clang-format off
        switch (node.kind) {
        case fundec: return;
        case stm_block: return statements(node.a);
        case stm_empty: return empty_statement();
        case stm_var: return initialisers(node.a);
        case stm_if: return if_statement(node);
        case stm_do: return do_loop(node);
        case stm_while: return loop(node, node.a, *node.b, nullptr);
        case stm_for: case stm_for_var: return for_loop(node);
        case stm_for_in: case stm_for_in_var: return for_in_loop(node);
        case stm_switch: return switch_statement(node);
        case stm_label: return labelled_statement(node);
        case stm_break: case stm_continue: return jump_statement(node);
        case stm_return: return return_statement(node);
        case stm_with: return with_statement(node);
        case stm_throw: return evaluate(*node.a, op_throw);
        case stm_try: return try_statement(node);
        case stm_debugger: return emit(op_debugger);
        default: return expression_statement(node);
        }
        // clang-format on
    }

    void emit(scr_opcode opcode) { compiler_.scr_emit(opcode); }
    void expression(scr_ast_node &node) { scr_compile_expression(compiler_, node); }
    Enclosure enclose(Kind kind, const scr_ast_node &node) { return {compiler_.state->memory, innermost_, kind, node}; }

    void evaluate(scr_ast_node &node, scr_opcode consumer)
    {
        expression(node);
        emit(consumer);
    }

    // In a script the completion value has to stay on top, so a value that must outlast a statement goes below it.
    void keeping_top_aside(scr_ast_node &statement)
    {
        if (script_)
            emit(op_rot2);
        scr_compile_statement(statement);
        if (script_)
            emit(op_rot2);
    }

    void drop_below_top()
    {
        emit(op_rot2);
        emit(op_pop);
    }

    // ---- Simple statements

    void expression_statement(scr_ast_node &node)
    {
        if (!script_)
            return evaluate(node, op_pop);
        emit(op_pop);
        expression(node);
    }

    void empty_statement()
    {
        if (script_) {
            emit(op_pop);
            emit(op_undef);
        }
    }

    void assign_and_pop(const scr_ast_node &name)
    {
        compiler_.emit_assignment_to(name);
        emit(op_pop);
    }

    void initialisers(scr_ast_node *declarations)
    {
        for (const scr_ast_node &declaration : scr_elements{declarations}) {
            if (declaration.b) {
                expression(*declaration.b);
                assign_and_pop(*declaration.a);
            }
        }
    }

    void if_statement(const scr_ast_node &node)
    {
        expression(*node.a);
        if (node.c)
            return compiler_.emit_choice([&] { scr_compile_statement(*node.b); },
                                         [&] { scr_compile_statement(*node.c); });
        const int to_end = compiler_.scr_emit_jump(op_jfalse);
        scr_compile_statement(*node.b);
        compiler_.scr_patch_jump(to_end);
    }

    void with_statement(const scr_ast_node &node)
    {
        if (compiler_.function.strict)
            compiler_.scr_compile_error(node, "'with' statements are not allowed in strict mode");
        evaluate(*node.a, op_with);
        const Enclosure scope = enclose(Kind::with, node);
        scr_compile_statement(*node.b);
        emit(op_endwith);
    }

    // ---- Statements that jumps aim at

    void emit_jump_for(Enclosure &target, scr_node_kind kind, scr_opcode opcode)
    {
        target.jumps.push({kind, compiler_.scr_emit_jump(opcode)});
    }

    // A break lands here.
    void scr_patch_jump_list(const Enclosure &target, int continue_address = 0)
    {
        for (const Enclosure::Jump &jump : target.jumps)
            compiler_.scr_patch_jump(jump.position, jump.kind == stm_break ? compiler_.here() : continue_address);
    }

    void do_loop(const scr_ast_node &node)
    {
        const Enclosure self = enclose(Kind::loop, node);
        const int start = compiler_.here();
        scr_compile_statement(*node.a);
        const int test = compiler_.here();
        expression(*node.b);
        compiler_.scr_emit_jump_to(op_jtrue, start);
        scr_patch_jump_list(self, test);
    }

    void loop(const scr_ast_node &node, scr_ast_node *test, scr_ast_node &body, scr_ast_node *update)
    {
        Enclosure self = enclose(Kind::loop, node);
        const int start = compiler_.here();
        if (test) {
            expression(*test);
            emit_jump_for(self, stm_break, op_jfalse);
        }
        scr_compile_statement(body);
        const int next_round = node.kind == stm_while ? start : compiler_.here();
        if (update)
            evaluate(*update, op_pop);
        compiler_.scr_emit_jump_to(op_jump, start);
        scr_patch_jump_list(self, next_round);
    }

    void for_loop(const scr_ast_node &node)
    {
        if (node.kind == stm_for_var)
            initialisers(node.a);
        else if (node.a)
            evaluate(*node.a, op_pop);
        loop(node, node.b, *node.d, node.c);
    }

    void for_in_loop(const scr_ast_node &node)
    {
        if (node.kind == stm_for_in_var && node.a->b)
            compiler_.scr_compile_error(node, "more than one loop variable in for-in statement");
        evaluate(*node.b, op_iterator);

        Enclosure self = enclose(Kind::for_in, node);
        const int start = compiler_.here();
        emit(op_nextiter);
        emit_jump_for(self, stm_break, op_jfalse);
        if (node.kind == stm_for_in_var)
            assign_and_pop(*node.a->a->a);
        else
            scr_compile_loop_assignment(compiler_, *node.a);
        keeping_top_aside(*node.c);
        compiler_.scr_emit_jump_to(op_jump, start);
        scr_patch_jump_list(self, start);
    }

    // Emits the tests of the case clauses, and notes the jump of each.
    void case_tests(const scr_ast_node &node, scr_local_vector<int> &case_jumps)
    {
        bool has_default = false;
        for (const scr_ast_node &clause : scr_elements{node.b}) {
            if (clause.kind == stm_case) {
                expression(*clause.a);
                case_jumps.push(compiler_.scr_emit_jump(op_jcase));
            } else if (std::exchange(has_default, true)) {
                compiler_.scr_compile_error(clause, "more than one default label in switch");
            }
        }
    }

    void switch_statement(const scr_ast_node &node)
    {
        scr_local_vector<int> case_jumps{compiler_.state->memory};
        expression(*node.a);
        case_tests(node, case_jumps);
        emit(op_pop);
        std::optional<int> unmatched_jump = compiler_.scr_emit_jump(op_jump);

        const Enclosure self = enclose(Kind::switch_body, node);
        const int *case_jump = case_jumps.begin();
        for (const scr_ast_node &clause : scr_elements{node.b}) {
            const bool is_case = clause.kind == stm_case;
            compiler_.scr_patch_jump(is_case ? *case_jump++ : *std::exchange(unmatched_jump, std::nullopt));
            statements(is_case ? clause.b : clause.a);
        }
        if (unmatched_jump)
            compiler_.scr_patch_jump(*unmatched_jump);
        scr_patch_jump_list(self);
    }

    void labelled_statement(const scr_ast_node &node)
    {
        for (const Enclosure *outer = innermost_; outer; outer = outer->outer)
            if (outer->is_label(*node.a))
                compiler_.scr_compile_error(node, "duplicate label '%s'", node.a->text->bytes());
        const Enclosure self = enclose(Kind::label, node);
        scr_compile_statement(*node.b);
        scr_patch_jump_list(self);
    }

    // ---- Jumps

    static bool is_target(const Enclosure &candidate, const scr_ast_node &jump)
    {
        if (jump.kind == stm_continue)
            return candidate.is_loop() && (!jump.a || candidate.is_labelled(*jump.a));
        return jump.a ? candidate.is_label(*jump.a) : candidate.is_loop() || candidate.kind == Kind::switch_body;
    }

    Enclosure &find_target(const scr_ast_node &jump) const
    {
        for (Enclosure *candidate = innermost_; candidate; candidate = candidate->outer)
            if (is_target(*candidate, jump))
                return *candidate;

        if (jump.a && jump.kind == stm_break)
            compiler_.scr_compile_error(jump, "break label '%s' not found", jump.a->text->bytes());
        if (jump.a)
            compiler_.scr_compile_error(jump, "continue label '%s' not found", jump.a->text->bytes());
        if (jump.kind == stm_break)
            compiler_.scr_compile_error(jump, "unlabelled break must be inside loop or switch");
        compiler_.scr_compile_error(jump, "continue must be inside loop");
    }

    void jump_statement(const scr_ast_node &node)
    {
        if (node.a)
            compiler_.check_not_reserved(*node.a);
        Enclosure &target = find_target(node);
        if (node.kind == stm_break) {
            leave_enclosures(target.outer, false);
        } else {
            leave_enclosures(&target, false);
            if (script_ && target.kind == Kind::for_in)
                emit(op_rot2);
        }
        emit_jump_for(target, node.kind, op_jump);
    }

    void return_statement(const scr_ast_node &node)
    {
        if (node.a)
            expression(*node.a);
        else
            emit(op_undef);
        if (script_)
            compiler_.scr_compile_error(node, "return not in function");
        leave_enclosures(nullptr, true);
        emit(op_return);
    }

    // Undoes everything inside `kept`. A finally block on the way sees only what encloses its own try statement.
    void leave_enclosures(const Enclosure *kept, bool returning)
    {
        const kx::ScopedValue restored{innermost_, innermost_};
        while (innermost_ != kept)
            leave(*std::exchange(innermost_, innermost_->outer), returning);
    }

    void leave(const Enclosure &left, bool returning)
    {
        switch (left.kind) {
        case Kind::with:
            return emit(op_endwith);
        case Kind::for_in:
        case Kind::pending_value:
            return script_ || returning ? drop_below_top() : emit(op_pop);
        case Kind::try_block:
            emit(op_endtry);
            return finally_block(left.node, returning);
        case Kind::catch_block:
            end_catch(left.node);
            return finally_block(left.node, returning);
        default:
            return;
        }
    }

    // ---- Try statements. The handler follows the try instruction, which jumps over it.

    void finally_block(const scr_ast_node &node, bool value_is_pending)
    {
        if (!node.d)
            return;
        if (!value_is_pending)
            return scr_compile_statement(*node.d);
        const Enclosure pending = enclose(Kind::pending_value, node);
        keeping_top_aside(*node.d);
    }

    void finally_and_rethrow(const scr_ast_node &node)
    {
        finally_block(node, true);
        emit(op_throw);
    }

    void enclosed_block(Kind kind, const scr_ast_node &node, scr_ast_node &block)
    {
        const Enclosure self = enclose(kind, node);
        scr_compile_statement(block);
    }

    void catch_clause(const scr_ast_node &node)
    {
        compiler_.check_declarable(*node.b);
        if (node.d) {
            const int to_catch = compiler_.scr_emit_jump(op_try);
            drop_below_top(); // the slot of the value that was caught first
            finally_and_rethrow(node);
            compiler_.scr_patch_jump(to_catch);
        }
        compiler_.scr_emit_string(op_catch, node.b->text);
        enclosed_block(Kind::catch_block, node, *node.c);
        end_catch(node);
    }

    void end_catch(const scr_ast_node &node)
    {
        emit(op_endcatch);
        if (node.d)
            emit(op_endtry);
    }

    void try_statement(const scr_ast_node &node)
    {
        compiler_.function.has_try = true;
        const int to_block = compiler_.scr_emit_jump(op_try);
        std::optional<int> to_end;
        if (node.c) {
            catch_clause(node);
            to_end = compiler_.scr_emit_jump(op_jump);
        } else {
            finally_and_rethrow(node);
        }

        compiler_.scr_patch_jump(to_block);
        enclosed_block(Kind::try_block, node, *node.a);
        emit(op_endtry);
        if (to_end)
            compiler_.scr_patch_jump(*to_end);
        finally_block(node, false);
    }

    scr_compiler &compiler_;
    const bool script_;
    Enclosure *innermost_ = nullptr;
};

} // namespace

void scr_compile_body(scr_compiler &compiler, scr_ast_node *statements)
{
    StatementCompiler{compiler}.statements(statements);
}
