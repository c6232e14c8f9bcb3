// The code of expressions.
#include "script/compiler/compiler.h"

using enum scr_node_kind;
using enum scr_opcode;

namespace {

// Emits stack code by recursion over the tree. An expression leaves one value on the stack, and
// the methods count on that when they pop, duplicate or rotate. References are handled in two
// steps: target_operands pushes what locates the target, and store later consumes that together
// with the value on top, leaving the value as the result.
class ExpressionCompiler {
public:
    explicit ExpressionCompiler(scr_compiler &compiler) : compiler_(compiler) {}

    void compile(scr_ast_node &node)
    {
        // clang-format off
        switch (node.kind) {
        case exp_identifier: return compiler_.scr_emit_variable(node, op_getlocal, op_getvar);
        case exp_number: return compiler_.scr_emit_number(node.number);
        case exp_string: return compiler_.scr_emit_string(op_string, node.text);
        case exp_regexp: return regexp_literal(node);
        case exp_undef: return emit(op_undef);
        case exp_null: return emit(op_null);
        case exp_true: return emit(op_true);
        case exp_false: return emit(op_false);
        case exp_this: return emit(op_this);
        case exp_array: return array_literal(node);
        case exp_object: return object_literal(node);
        case exp_fun: return scr_compile_closure(compiler_, node);
        case exp_index: case exp_member: return member_read(node);
        case exp_call: return call(node);
        case exp_new: return construction(node);
        case exp_delete: return deletion(*node.a);
        case exp_typeof: return type_query(*node.a);
        case exp_void: case exp_comma: return sequence(node);
        case exp_logand: return short_circuit(node, op_jfalse);
        case exp_logor: return short_circuit(node, op_jtrue);
        case exp_cond: return conditional(node);
        case exp_ass: return assignment(node);
        case exp_postinc: case exp_postdec: return postfix_update(node);
        case exp_preinc: case exp_predec: return update(node);
        // The range check relies on the compound assignments being adjacent in SCR_NODE_KINDS.
        // Whatever is left goes to operation, which reports kinds that have no opcode.
        default: return node.kind >= exp_ass_mul && node.kind <= exp_ass_bitor ? update(node) : operation(node);
        }
        // clang-format on
    }

    // Expects the value to assign on top of the stack and removes it again. For `o[i]` the stack
    // goes from value, o, i to i, value, o and then to o, i, value, as store needs it. A plain
    // variable has depth 0 and needs no rotation.
    void loop_assignment(scr_ast_node &target)
    {
        const int depth = target_operands(target, "invalid l-value in for-in loop assignment");
        // Rotating all but once brings the value from below the operands to the top.
        for (int turn = 0; turn < depth; ++turn)
            emit(depth == 1 ? op_rot2 : op_rot3);
        store(target);
        emit(op_pop);
    }

private:
    void emit(scr_opcode opcode) { compiler_.scr_emit(opcode); }

    scr_opcode opcode_of(const scr_ast_node &node) const
    {
        // The dereference below relies on scr_compile_error not returning.
        const std::optional<scr_opcode> opcode = scr_operator_opcode(node.kind);
        if (!opcode)
            compiler_.scr_compile_error(node, "unknown expression: (%s)", scr_node_name(node.kind));
        return *opcode;
    }

    // ---- Literals

    void regexp_literal(const scr_ast_node &node)
    {
        compiler_.scr_emit_string(op_newregexp, node.text);
        // The flags follow the instruction as a bare word, so these two calls must stay together.
        compiler_.emit_word(static_cast<int>(node.number));
    }

    // Expects the object and the property name on the stack already, in that order. The line is
    // recorded first so that it applies to the code of the value.
    void initial_value(scr_ast_node &value)
    {
        compiler_.emit_line(value);
        compile(value);
        emit(op_initprop);
    }

    // Holes advance the index but define no property: `[1,,3]` initialises 0 and 2, and index 2
    // alone makes the length 3. After a final hole no element implies the length, so it is set
    // explicitly; the elements 1 and hole give length 2.
    void array_literal(const scr_ast_node &node)
    {
        emit(op_newarray);
        int length = 0;
        bool ends_with_hole = false;
        for (scr_ast_node &element : scr_elements{node.a}) {
            ends_with_hole = element.kind == exp_undef;
            if (!ends_with_hole) {
                compiler_.scr_emit_number(length);
                initial_value(element);
            }
            ++length;
        }
        if (ends_with_hole) {
            compiler_.scr_emit_string(op_string, scr_intern(compiler_.state, "length"));
            compiler_.scr_emit_number(length);
            emit(op_initprop);
        }
    }

    void object_literal(const scr_ast_node &node)
    {
        // Created per literal, so a nested object may reuse the names of the one around it.
        scr_local<scr_index_map> seen{compiler_.state->memory};
        emit(op_newobject);
        for (scr_ast_node &property : scr_elements{node.a}) {
            property_name(*property.a);
            if (compiler_.function.strict)
                check_not_repeated(property, seen);
            if (property.kind == exp_prop_val) {
                initial_value(*property.b);
            } else {
                // An accessor is compiled as a function from the property node itself, whose `b`
                // and `c` are its parameters and body.
                scr_compile_closure(compiler_, property);
                emit(property.kind == exp_prop_get ? op_initgetter : op_initsetter);
            }
        }
    }

    void property_name(const scr_ast_node &name)
    {
        if (name.kind == exp_number)
            compiler_.scr_emit_number(name.number);
        else if (name.kind == identifier || name.kind == exp_string)
            compiler_.scr_emit_string(op_string, name.text);
        else
            compiler_.scr_compile_error(name, "invalid property name in object initializer");
    }

    // A value, a getter and a setter may share a name; two of one kind may not.
    void check_not_repeated(const scr_ast_node &property, scr_index_map &seen)
    {
        const scr_ast_node &name = *property.a;
        scr_number_buffer buffer;
        // Numbers are compared by their text, so `{1: a, "1": b}` counts as a repetition.
        const std::string_view text =
            name.kind == exp_number ? scr_number_to_text(buffer, name.number) : name.text->view();
        // With the kind in the upper half, `get x` and `set x` get different identities, while the
        // two entries of `{x: 1, x: 2}` get the same one.
        const std::uint64_t identity = static_cast<std::uint64_t>(property.kind) << 32 |
                                       static_cast<std::uint64_t>(scr_make_key(compiler_.state, text));
        if (seen.find(identity) != scr_index_map::absent)
            compiler_.scr_compile_error(property, "duplicate property '%s' in object literal", text.data());
        seen.set(compiler_.state->memory, identity, 0);
    }

    // ---- References

    // Pushes the object and the index that a reference has, and returns how many values those are.
    int target_operands(scr_ast_node &target, const char *complaint = "invalid l-value in assignment")
    {
        // The kind is checked before any operand is compiled. A variable needs nothing on the
        // stack, since its name or slot is part of the instruction that stores it.
        if (target.kind == exp_identifier)
            return 0;
        if (target.kind != exp_member && target.kind != exp_index)
            compiler_.scr_compile_error(target, "%s", complaint);
        // The object is evaluated before the index, so in `f()[g()]` the call of f comes first.
        compile(*target.a);
        if (target.kind == exp_member)
            return 1;
        compile(*target.b);
        return 2;
    }

    // The indexed form takes its index from the stack, while the named form carries the name in
    // the instruction. This is why target_operands counts 2 for `o[i]` but 1 for `o.p`.
    void property_instruction(const scr_ast_node &reference, scr_opcode by_index, scr_opcode by_name)
    {
        if (reference.kind == exp_index)
            emit(by_index);
        else
            compiler_.scr_emit_string(by_name, reference.b->text);
    }

    void member_read(scr_ast_node &node)
    {
        target_operands(node);
        property_instruction(node, op_getprop, op_getprop_s);
    }

    // Pushes the value of a reference above its operands, and returns how many those are.
    int load_for_update(scr_ast_node &target)
    {
        const int depth = target_operands(target);
        if (depth == 0) {
            compile(target);
        } else {
            // The read uses up one copy of the operands and the later store the other, so `o[f()]
            // += 1` calls f once.
            emit(depth == 1 ? op_dup : op_dup2);
            property_instruction(target, op_getprop, op_getprop_s);
        }
        return depth;
    }

    void store(const scr_ast_node &target)
    {
        if (target.kind == exp_identifier)
            compiler_.emit_assignment_to(target);
        else
            property_instruction(target, op_setprop, op_setprop_s);
    }

    // Operands of the target come before the right side: `a[i()] = v()` calls i and then v.
    // target_operands has also rejected any target that store could not handle.
    void assignment(const scr_ast_node &node)
    {
        target_operands(*node.a);
        compile(*node.b);
        store(*node.a);
    }

    // For `o.p += 2` with p at 5 the stack runs o, 5, then o, 5, 2, then o, 7, and the store
    // leaves 7. Prefix increments have no `b`, because op_inc and op_dec need no second operand.
    void update(const scr_ast_node &node)
    {
        load_for_update(*node.a);
        if (node.b)
            compile(*node.b);
        emit(opcode_of(node));
        store(*node.a);
    }

    void postfix_update(const scr_ast_node &node)
    {
        // Indexed by the number of operands: the old value has to sink below those and the new
        // value, so depth 0 rotates two entries and depth 2 rotates four.
        constexpr scr_opcode bury_old_value[] = {op_rot2, op_rot3, op_rot4};
        const int depth = load_for_update(*node.a);
        // For `o.p++` with p at 5 this turns o, 5 into o, 6, 5. The rotation makes it 5, o, 6, the
        // store leaves 5, 6, and the final pop leaves the old value as the result.
        emit(opcode_of(node));
        emit(bury_old_value[depth]);
        store(*node.a);
        emit(op_pop);
    }

    void deletion(scr_ast_node &target)
    {
        if (target_operands(target, "invalid l-value in delete expression") > 0)
            return property_instruction(target, op_delprop, op_delprop_s);
        // Reached for plain variables alone, since target_operands has raised an error for
        // anything that is not a reference.
        if (compiler_.function.strict)
            compiler_.scr_compile_error(target, "delete on an unqualified name is not allowed in strict mode");
        compiler_.scr_emit_variable(target, op_dellocal, op_delvar);
    }

    void type_query(scr_ast_node &operand)
    {
        // `typeof x` must give "undefined" for an undeclared x, where an ordinary read throws a
        // ReferenceError. Hence op_hasvar instead of the op_getvar that compile would use.
        if (operand.kind == exp_identifier)
            compiler_.scr_emit_variable(operand, op_getlocal, op_hasvar);
        else
            compile(operand);
        emit(op_typeof);
    }

    // ---- Calls

    int arguments(scr_ast_node *values)
    {
        // Arguments are pushed from left to right, and the count becomes the operand of the call
        // instruction. A null list gives 0.
        int count = 0;
        for (scr_ast_node &value : scr_elements{values}) {
            compile(value);
            ++count;
        }
        return count;
    }

    void direct_eval(scr_ast_node *values)
    {
        // All arguments are evaluated for their effects, but op_eval gets exactly one value:
        // `eval(a, b, c)` pops c and b, and `eval()` supplies undefined.
        int count = arguments(values);
        if (count == 0)
            emit(op_undef);
        for (; count > 1; --count)
            emit(op_pop);
        emit(op_eval);
    }

    // op_call finds the function, the `this` value and then the arguments on the stack. Other
    // callees than members get undefined as `this`.
    void call(const scr_ast_node &node)
    {
        scr_ast_node &callee = *node.a;
        if (callee.kind == exp_identifier && callee.text->key == scr_key::eval)
            return direct_eval(node.b);

        if (callee.kind == exp_member || callee.kind == exp_index) {
            // target_operands does not fit here, because the object must be duplicated before the
            // index is pushed. For `o[i]()` the stack runs o, o, i, then o, function, and the
            // rotation puts the function below its `this`.
            compile(*callee.a);
            emit(op_dup);
            if (callee.kind == exp_index)
                compile(*callee.b);
            property_instruction(callee, op_getprop, op_getprop_s);
            emit(op_rot2);
        } else {
            compile(callee);
            emit(op_undef);
        }
        compiler_.scr_emit(op_call, arguments(node.b));
    }

    void construction(const scr_ast_node &node)
    {
        compile(*node.a);
        compiler_.scr_emit(op_new, arguments(node.b));
    }

    // ---- Operators

    void operation(const scr_ast_node &node)
    {
        // Looked up before the operands are touched, so an unknown kind is reported before its `a`
        // is dereferenced.
        const scr_opcode opcode = opcode_of(node);
        compile(*node.a);
        if (node.b)
            compile(*node.b);
        emit(opcode);
    }

    // `void a` is `a, undefined`.
    void sequence(const scr_ast_node &node)
    {
        compile(*node.a);
        emit(op_pop);
        if (node.b)
            compile(*node.b);
        else
            emit(op_undef);
    }

    // The jump consumes the copy. If the left value decides, as in `0 && f()`, the original stays
    // as the result; otherwise it is popped and the right value replaces it.
    void short_circuit(const scr_ast_node &node, scr_opcode jump_when_decided)
    {
        compile(*node.a);
        emit(op_dup);
        const int to_end = compiler_.scr_emit_jump(jump_when_decided);
        emit(op_pop);
        compile(*node.b);
        compiler_.scr_patch_jump(to_end);
    }

    void conditional(const scr_ast_node &node)
    {
        compile(*node.a);
        compiler_.emit_choice([&] { compile(*node.b); }, [&] { compile(*node.c); });
    }

    scr_compiler &compiler_;
};

} // namespace

void scr_compile_expression(scr_compiler &compiler, scr_ast_node &node)
{
    // A temporary is enough, because the class holds nothing but the reference to the compiler.
    ExpressionCompiler{compiler}.compile(node);
}

void scr_compile_loop_assignment(scr_compiler &compiler, scr_ast_node &target)
{
    ExpressionCompiler{compiler}.loop_assignment(target);
}
