// The execution loop: one member function for each instruction of opcodes.h.
#include "script/builtins/regexp.h"
#include "script/core/conversions.h"
#include "script/core/errors.h"
#include "script/core/iterator.h"
#include "script/core/opcodes.h"
#include "script/core/operators.h"
#include "script/core/scope.h"
#include "script/vm/vm.h"

namespace {

// Returns the code that handles the value.
const scr_word *enter_handler(scr_state *state, const scr_function &function, scr_value thrown)
{
    // `thrown` is a copy because op_throw passes a stack slot, and unwinding changes the stack.
    // Afterwards the thrown value is on top, where op_catch looks for it. In a script the slot
    // below holds the completion value, which is set back to what op_try saved.
    const scr_try_record &record = scr_unwind_to_try(state, thrown);
    if (function.script)
        state->peek(1) = record.completion;
    return record.handler;
}

// Makes one case for each listed instruction, which calls the member of the same name. An
// instruction added to the list therefore needs a member function here; the operand kind matters
// to the dump alone.
#define DISPATCH(opcode, operands)                                                                                     \
    case scr_opcode::opcode:                                                                                           \
        opcode();                                                                                                      \
        break;

// Executes the code of one function. Operand values live on the state's stack, while the frame
// keeps the position in the code. Each instruction must read exactly the operand words laid out
// for it, even those it doesn't need, or the loop would take the next operand for an opcode.
class Frame {
public:
    // The state's bottom must already point at the `this` slot of the function, as `locals_` is
    // set from it once and not refreshed.
    Frame(scr_state *state, const scr_function &function, const scr_word *start, int outer_try_count)
        : state_(state), function_(function), locals_(state->bottom), next_(start), outer_try_count_(outer_try_count)
    {
    }

    void run()
    {
        while (running_) {
            // Both calls come before the opcode is read, when no instruction is halfway through
            // with values held just in C++ locals.
            state_->memory.count_work(1);
            scr_collect_garbage_if_due(state_);
            switch (static_cast<scr_opcode>(*next_++)) {
                SCR_INSTRUCTIONS(DISPATCH)
            }
        }
    }

private:
    int operand() { return *next_++; }
    scr_heap_text *string_operand() { return function_.strings[operand()]; }
    scr_key name_operand() { return string_operand()->key; }

    scr_value &peek(int depth = 0) { return state_->peek(depth); }
    double number_at(int depth) { return scr_value_to_number(state_, peek(depth)); }
    scr_object *object_at(int depth) { return scr_to_object(state_, peek(depth)); }
    void push(const scr_value &value) { scr_push_value(state_, value); }
    void push_number(double number) { push(scr_value::number(number)); }
    // Replaces the top `count` values by the topmost: with a count of 3, a b c becomes c.
    void keep_top_of(int count) { state_->replace(count, peek()); }
    void answer(int count, bool result) { state_->replace(count, scr_value::boolean(result)); }

    // ---- The stack and constants

    void rotate(int count)
    {
        // Moves the top value beneath the count - 1 values under it: rotate(3) turns a b c into c
        // a b.
        const scr_value moved = peek();
        for (int depth = 1; depth < count; ++depth)
            peek(depth - 1) = peek(depth);
        peek(count - 1) = moved;
    }

    void op_pop() { state_->drop(); }
    void op_dup() { push(peek()); }
    void op_rot2() { rotate(2); }
    void op_rot3() { rotate(3); }
    void op_rot4() { rotate(4); }

    void op_dup2()
    {
        // The first push shifts the depths by one, so the same peek(1) finds the other value: a b
        // becomes a b a, then a b a b.
        push(peek(1));
        push(peek(1));
    }

    void op_number_0() { push_number(0); }
    void op_number_1() { push_number(1); }
    void op_number_pos() { push_number(operand()); }
    // The negation is done on an int, so an operand of 0 gives plain zero and not minus zero.
    void op_number_neg() { push_number(-operand()); }
    void op_number() { push_number(function_.numbers[operand()]); }
    void op_string() { push(scr_value::text(string_operand())); }
    void op_closure() { scr_push_closure(state_, function_.functions[operand()], state_->scope); }
    void op_newarray() { scr_push_new_array(state_); }
    void op_newobject() { scr_push_new_object(state_); }
    void op_undef() { push(scr_value::undefined()); }
    void op_null() { push(scr_value::null()); }
    void op_true() { push(scr_value::boolean(true)); }
    void op_false() { push(scr_value::boolean(false)); }
    void op_current() { scr_push_current_function(state_); }

    void op_newregexp()
    {
        // Read in a statement of its own because C++ doesn't fix the order in which arguments are
        // evaluated, and the pattern's word comes before the flags.
        const scr_value pattern = scr_value::text(string_operand());
        scr_new_regexp(state_, pattern, operand());
    }

    void op_this()
    {
        // Outside strict code a null or undefined `this` reads as the global object. The slot
        // keeps its original value.
        const bool defaulted = !function_.strict && locals_[0].is_nullish();
        push(defaulted ? scr_value::object(state_->global) : locals_[0]);
    }

    // ---- Variables

    void op_initlocal() { locals_[operand()] = state_->pop(); }
    void op_getlocal() { push(locals_[operand()]); }
    void op_setlocal() { locals_[operand()] = peek(); }
    void op_defvar() { scr_init_variable(state_, name_operand(), nullptr); }
    void op_setvar() { scr_set_variable(state_, name_operand()); }
    void op_delvar() { push(scr_value::boolean(scr_delete_variable(state_, name_operand()))); }

    void op_dellocal()
    {
        // Reads the operand just to step over it. A local variable can't be deleted, so the answer
        // is false.
        operand();
        op_false();
    }

    void op_initvar()
    {
        // The value stays on the stack during the call, which is given a pointer to it, and is
        // dropped afterwards.
        scr_init_variable(state_, name_operand(), &peek());
        state_->drop();
    }

    void op_hasvar()
    {
        // A successful lookup has pushed the value itself, so the stack grows by one either way.
        // Unlike op_getvar, a missing name gives undefined and no error.
        if (!scr_get_variable(state_, name_operand()))
            op_undef();
    }

    void op_getvar()
    {
        scr_heap_text *name = string_operand();
        if (!scr_get_variable(state_, name->key))
            scr_raise_reference_error(state_, "'%s' is not defined", name->bytes());
    }

    // ---- Properties

    void op_in()
    {
        const scr_key key = scr_value_to_existing_key(state_, peek(1));
        if (!peek().is_object())
            scr_raise_type_error(state_, "operand to 'in' is not an object");
        answer(2, scr_object_has(peek().as_object(), key));
    }

    void op_initprop()
    {
        // From object, key, value this leaves the object, ready for the next property of the same
        // literal.
        put(2, scr_value_to_key(state_, peek(1)));
        state_->drop(2);
    }

    void define_accessor(scr_object *getter, scr_object *setter)
    {
        // The accessor function is on top, the key below it and the object at depth 2. Only the
        // object remains afterwards.
        const scr_key key = scr_value_to_key(state_, peek(1));
        scr_object_define(state_, object_at(2), key, 0, nullptr, getter, setter);
        state_->drop(2);
    }

    void op_initgetter() { define_accessor(scr_to_callable_or_null(state_, -1), nullptr); }
    void op_initsetter() { define_accessor(nullptr, scr_to_callable_or_null(state_, -1)); }

    // In these three the object lies at `depth`.
    void get(int depth, scr_key key)
    {
        // The read pushes its result, so the values to collapse are that result, the object and
        // the `depth` values above it: three for op_getprop, two for op_getprop_s.
        scr_value_read(state_, peek(depth), key);
        keep_top_of(depth + 2);
    }

    void put(int depth, scr_key key) { scr_object_put(state_, object_at(depth), key); }
    void remove(int depth, scr_key key) { answer(depth + 1, scr_object_delete(state_, object_at(depth), key)); }

    void op_getprop() { get(1, scr_value_to_existing_key(state_, peek())); }
    void op_getprop_s() { get(0, name_operand()); }
    void op_delprop() { remove(1, scr_value_to_existing_key(state_, peek())); }
    void op_delprop_s() { remove(0, name_operand()); }

    void op_setprop()
    {
        // Unlike op_initprop this leaves the assigned value, since an assignment is itself an
        // expression.
        put(2, scr_value_to_key(state_, peek(1)));
        keep_top_of(3);
    }

    void op_setprop_s()
    {
        put(1, name_operand());
        keep_top_of(2);
    }

    void op_iterator()
    {
        // Null and undefined stay as they are; op_nextiter takes a value that isn't an object as a
        // finished iteration, so such a loop runs zero times.
        if (!peek().is_nullish())
            peek() = scr_value::object(scr_new_iterator(state_, object_at(0), scr_name_set::inherited_enumerable));
    }

    void op_nextiter()
    {
        // While names remain, the iterator stays and the name and true are pushed above it. At the
        // end false replaces the iterator, so nothing is left to clean up once the condition is
        // popped.
        const scr_key key = peek().is_object() ? scr_next_iterator(state_, peek().as_object()) : scr_key::none;
        if (key == scr_key::none)
            return answer(1, false);
        push(scr_key_value(state_, key));
        op_true();
    }

    // ---- Calls

    void op_eval() { scr_eval(state_); }
    void op_call() { scr_call(state_, operand()); }
    void op_new() { scr_construct(state_, operand()); }

    // ---- Operators

    template <scr_opcode opcode>
    void unary()
    {
        peek() = scr_value::number(scr_calculate(opcode, number_at(0)));
    }

    template <scr_opcode opcode>
    void postfix()
    {
        // Leaves the new number with the old one above it: the text "5" under op_postinc becomes
        // 6, 5. The old value is the converted number, not the original operand.
        const double old = number_at(0);
        peek() = scr_value::number(scr_calculate(opcode, old));
        push_number(old);
    }

    template <scr_opcode opcode>
    void binary()
    {
        // The left operand is converted first, in its own statement, because converting an object
        // can run script code whose effects must come in order.
        const double left = number_at(1);
        state_->replace(2, scr_value::number(scr_calculate(opcode, left, number_at(0))));
    }

    bool both_are_numbers() { return peek(1).is_number() && peek().is_number(); }

    template <class Relation>
    void relate(Relation holds)
    {
        // Two numbers are compared directly. Otherwise the ordering becomes -1, 0 or 1 and is
        // compared with zero: "a" < "b" gives -1 < 0, which is true. Unordered becomes NaN, for
        // which all four relations are false.
        if (both_are_numbers())
            answer(2, holds(peek(1).as_number(), peek().as_number()));
        else
            answer(2, holds(sign_of(scr_compare(state_, peek(1), peek())), 0.0));
    }

    static double sign_of(std::partial_ordering order)
    {
        return order == std::partial_ordering::unordered ? scr_nan : (order > 0) - (order < 0);
    }

    void op_typeof() { peek() = scr_value::literal(scr_typeof(state_)); }
    void op_pos() { unary<scr_opcode::op_pos>(); }
    void op_neg() { unary<scr_opcode::op_neg>(); }
    void op_bitnot() { unary<scr_opcode::op_bitnot>(); }
    void op_lognot() { answer(1, !scr_value_to_boolean(peek())); }
    void op_inc() { unary<scr_opcode::op_inc>(); }
    void op_dec() { unary<scr_opcode::op_dec>(); }
    void op_postinc() { postfix<scr_opcode::op_inc>(); }
    void op_postdec() { postfix<scr_opcode::op_dec>(); }
    void op_mul() { binary<scr_opcode::op_mul>(); }
    void op_div() { binary<scr_opcode::op_div>(); }
    void op_mod() { binary<scr_opcode::op_mod>(); }
    void op_sub() { binary<scr_opcode::op_sub>(); }
    void op_shl() { binary<scr_opcode::op_shl>(); }
    void op_shr() { binary<scr_opcode::op_shr>(); }
    void op_ushr() { binary<scr_opcode::op_ushr>(); }
    void op_bitand() { binary<scr_opcode::op_bitand>(); }
    void op_bitxor() { binary<scr_opcode::op_bitxor>(); }
    void op_bitor() { binary<scr_opcode::op_bitor>(); }
    void op_lt() { relate(std::less{}); }
    void op_gt() { relate(std::greater{}); }
    void op_le() { relate(std::less_equal{}); }
    void op_ge() { relate(std::greater_equal{}); }
    void op_eq() { answer(2, scr_loose_equal(state_, peek(1), peek())); }
    void op_ne() { answer(2, !scr_loose_equal(state_, peek(1), peek())); }
    void op_stricteq() { answer(2, scr_strict_equal(peek(1), peek())); }
    void op_strictne() { answer(2, !scr_strict_equal(peek(1), peek())); }
    void op_instanceof() { answer(2, scr_instanceof(state_, peek(1), peek())); }

    void op_add()
    {
        if (both_are_numbers())
            binary<scr_opcode::op_add>();
        else
            state_->replace(2, scr_add(state_, peek(1), peek()));
    }

    // ---- Control

    void jump_if(bool condition)
    {
        // The target is read even if the jump isn't taken, to move past its word. It counts from
        // the start of the code, not from here.
        const int target = operand();
        if (condition)
            next_ = function_.code.begin() + target;
    }

    bool pop_condition()
    {
        const bool condition = scr_value_to_boolean(peek());
        state_->drop();
        return condition;
    }

    void op_jump() { jump_if(true); }
    void op_jtrue() { jump_if(pop_condition()); }
    void op_jfalse() { jump_if(!pop_condition()); }
    void op_return() { running_ = false; }
    void op_line() { state_->trace[state_->trace_depth].line = operand(); }
    // `next_` is already past the opcode, hence the 1 subtracted to give the instruction's own
    // offset.
    void op_debugger() { scr_dump_trap(state_, function_, static_cast<int>(next_ - function_.code.begin()) - 1); }

    void op_jcase()
    {
        // A match drops both values and jumps. A miss drops just the case value and keeps the
        // switch value for the next case: 3 2 becomes 3.
        const bool matches = scr_strict_equal(peek(1), peek());
        state_->drop(matches ? 2 : 1);
        jump_if(matches);
    }

    void op_try()
    {
        if (state_->top == std::to_address(state_->values.end())) // no slot is left for a thrown value
            scr_throw_stack_overflow(state_);
        scr_try_record &record = scr_begin_try(state_);
        // The operand of op_try is the jump target of the protected body, and the handler follows
        // it directly: for a try at 10 the operand is at 11 and the handler at 12. `next_` still
        // points at the operand here, so this must precede op_jump.
        record.handler = next_ + 1;
        record.completion = peek();
        op_jump();
    }

    void op_endtry() { scr_end_try(state_); }

    // A value that this very frame catches needs no C++ exception.
    void op_throw()
    {
        // Equal counts mean that no try of this frame is active, so the value has to leave as a
        // C++ exception.
        if (state_->try_count == outer_try_count_)
            scr_throw(state_);
        next_ = enter_handler(state_, function_, peek());
    }

    void open_scope(scr_object *variables)
    {
        // The operand is dropped only after the scope exists. In op_catch it is the thrown value,
        // by then stored in the scope's variable.
        state_->scope = scr_new_env(state_, variables, state_->scope);
        state_->drop();
    }

    void op_catch()
    {
        scr_object *variables = scr_new_object(state_, SCR_CLASS_OBJECT, nullptr);
        scr_insert_property(state_, variables, name_operand(), peek(), 0);
        open_scope(variables);
    }

    void op_with() { open_scope(object_at(0)); }
    void op_endwith() { state_->scope = state_->scope->outer; }
    void op_endcatch() { op_endwith(); }

    scr_state *state_;
    const scr_function &function_;
    scr_value *locals_; // `this`, then the parameters and variables of a lightweight function
    const scr_word *next_;
    int outer_try_count_; // try records above this count belong to this frame
    bool running_ = true;
};

// With all instructions inlined here, the members of the frame live in registers.
[[gnu::flatten, gnu::noinline]] void run_from(scr_state *state, const scr_function &function, const scr_word *start,
                                              int outer_try_count)
{
    // An exception that leaves run() destroys the frame along with its position, so the place to
    // resume has to come from the try record.
    Frame{state, function, start, outer_try_count}.run();
}

void run_and_catch(scr_state *state, const scr_function &function)
{
    // Taken once, before any instruction runs, so that it stays the same however often the loop
    // resumes.
    const int outer_try_count = state->try_count;
    for (const scr_word *start = function.code.begin();;) {
        try {
            return run_from(state, function, start, outer_try_count);
        } catch (const scr_exception &exception) {
            // No try record of this frame is left, so the exception goes on to an outer frame.
            // Otherwise the loop starts a new Frame at the handler.
            if (state->try_count == outer_try_count)
                throw;
            start = enter_handler(state, function, exception.value);
        }
    }
}

} // namespace

void scr_execute(scr_state *state, const scr_function &function)
{
    const bool outer_strict = std::exchange(state->strict, function.strict);
    // A function without try skips the C++ try block. It adds no records, so its op_throw finds
    // the counts equal and throws.
    if (function.has_try)
        run_and_catch(state, function);
    else
        run_from(state, function, function.code.begin(), state->try_count);
    state->strict = outer_strict;
}
