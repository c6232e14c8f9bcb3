// Runs calculator functions (ISO 32000-1, Annex B). No fault stops a program: an operand that is missing or of the
// wrong kind reads as 0, and a push that does not fit is lost.
#include "pdf/content/resources/function.h"
#include "runtime/error.h"

#include <cmath>
#include <functional>

using Operator = pdf_ps_operator;

namespace {

// Stands in for infinity, both in pushed results and in division by zero.
constexpr float largest_real = std::numeric_limits<float>::max();
constexpr int instructions_per_abort_check = 4096;
constexpr float degrees_per_radian = 57.29578F;
constexpr int word_bits = 32;

// The operand stack, of fixed size. `count_` stays between 0 and `capacity`, and a real on the
// stack is always finite, because push(float) is the one place that makes them and the other
// methods only move or duplicate entries.
class pdf_ps_stack {
public:
    // The C++ type of a result picks the overload and so the kind of the entry: a comparison
    // returns bool and therefore leaves a boolean.
    void push(bool value) { push_object({.kind = PDF_PS_BOOL, .boolean = value}); }
    void push(int value) { push_object({.kind = PDF_PS_INT, .integer = value}); }
    void push(float value)
    {
        // NaN needs its own case, since clamp would pass it through. The square root of -1 thus
        // becomes 1, and the logarithm of 0 becomes -largest_real.
        const float finite = std::isnan(value) ? 1 : std::clamp(value, -largest_real, largest_real);
        push_object({.kind = PDF_PS_REAL, .real = finite});
    }

    // Numbers convert between integer and real, but a boolean never reads as a number nor a number
    // as a boolean. An operand of the wrong kind is not removed: `true 2 add` reads 2, then 0 for
    // the boolean, and leaves true and 2.0.
    template <class T>
    T pop()
    {
        if constexpr (std::is_same_v<T, bool>)
            return top_is(PDF_PS_BOOL) && entries_[--count_].boolean;
        else if (top_is(PDF_PS_INT))
            return static_cast<T>(entries_[--count_].integer);
        else if (!top_is(PDF_PS_REAL))
            return 0;
        else if constexpr (std::is_same_v<T, int>)
            return kx::saturate<int>(entries_[--count_].real);
        else
            return entries_[--count_].real;
    }

    bool top_is(pdf_ps_kind kind) const { return count_ >= 1 && entries_[count_ - 1].kind == kind; }
    bool top_two_are(pdf_ps_kind kind) const
    {
        return count_ >= 2 && top_is(kind) && entries_[count_ - 2].kind == kind;
    }

    // Removes an entry of whatever kind, which pop<T> would not do.
    void discard() { count_ = std::max(count_ - 1, 0); }

    void copy(int n)
    {
        // All or nothing: with 60 entries, copying 40 would make 100 and is left out. Checking
        // holds first also keeps the sum from overflowing.
        if (!holds(n) || count_ + n > capacity)
            return;
        std::copy_n(end() - n, n, end());
        count_ += n;
    }

    // Counts from the top, so 0 is the top entry itself.
    void index(int n)
    {
        if (n >= 0 && n < count_)
            push_object(entries_[count_ - 1 - n]);
    }

    void roll(int n, int steps)
    {
        // The double remainder brings `steps` into 0 to n - 1, also when it is negative. For a b c
        // with n = 3, one step gives c a b, and -1 becomes 2 and gives b c a. The test for n > 0
        // also prevents a remainder by zero.
        if (n > 0 && holds(n))
            std::rotate(end() - n, end() - (steps % n + n) % n, end());
    }

private:
    static constexpr int capacity = 99;

    bool holds(int n) const { return n >= 0 && n <= count_; }
    pdf_ps_object *end() { return entries_.data() + count_; }

    void push_object(pdf_ps_object object)
    {
        if (count_ < capacity)
            entries_[count_++] = object;
    }

    // Only the entries below `count_` count. A pop lowers the count and leaves the old value
    // behind.
    std::array<pdf_ps_object, capacity> entries_;
    int count_ = 0;
};

// The operations that the standard library lacks

int negate(int value)
{
    // Wraps because the smallest int has no positive counterpart: it stays as it is, here and in
    // absolute.
    return kx::wrapping_sub(0, value);
}

int absolute(int value)
{
    return value < 0 ? negate(value) : value;
}

int shift(int value, int left)
{
    // C++ does not define shifts by the word size or more, so these return the value unchanged.
    if (left <= -word_bits || left >= word_bits)
        return value;
    // Unsigned, so that a right shift brings in zeros: -1 shifted by -28 gives 15.
    const auto bits = static_cast<uint32_t>(value);
    return static_cast<int>(left >= 0 ? bits << left : bits >> -left);
}

int divided_by_zero(int dividend)
{
    // The limit on the dividend's side. A dividend of 0 counts as positive.
    return dividend < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
}

int quotient(int dividend, int divisor)
{
    // In 64 bits because the smallest int divided by -1 does not fit an int. It saturates to the
    // largest.
    return divisor == 0 ? divided_by_zero(dividend) : kx::saturate<int>(int64_t{dividend} / divisor);
}

int modulo(int dividend, int divisor)
{
    // The remainder takes the sign of the dividend: -5 mod 3 is -2. The 64 bits are for the
    // smallest int and -1, which gives 0 here but is undefined in int.
    return divisor == 0 ? divided_by_zero(dividend) : static_cast<int>(int64_t{dividend} % divisor);
}

float divide(float dividend, float divisor)
{
    // A divisor closer to zero than epsilon counts as zero, and the quotient becomes the largest
    // real with the sign that the operands call for.
    if (std::fabs(divisor) >= std::numeric_limits<float>::epsilon())
        return dividend / divisor;
    return (dividend < 0) != (divisor < 0) ? -largest_real : largest_real;
}

float angle_of(float y, float x)
{
    // atan2 gives -180 to 180 degrees, while the result here runs from 0 to 360: y = -1 and x = 0
    // give -90, hence 270.
    const float degrees = std::atan2(y, x) * degrees_per_radian;
    return degrees < 0 ? degrees + 360 : degrees;
}

float round_half_away(float value)
{
    return value >= 0 ? std::floor(value + 0.5F) : std::ceil(value - 0.5F);
}

// Runs the flat instruction array. A block is a run of instructions that begins at an index into
// `code_` and ends at return_. All blocks work on the one stack, which also carries the inputs in
// and the results out. The code is borrowed and must outlive the machine.
class Machine {
public:
    Machine(kx_context *ctx, const pdf_ps_object *code) : ctx_{ctx}, code_{code} {}

    pdf_ps_stack &stack() { return stack_; }

    // Calls itself through branch for a nested block, so the depth of the C++ stack follows the
    // nesting of the program.
    void pdf_run_postscript_code(int start)
    {
        for (const pdf_ps_object *next = code_ + start; next;) {
            abort_check_.step(ctx_);
            next = step(next);
        }
    }

private:
    /// Executes one instruction and returns the next, or null at the end of the block.
    const pdf_ps_object *step(const pdf_ps_object *instruction)
    {
        switch (instruction->kind) {
        case PDF_PS_BOOL:
            stack_.push(instruction->boolean);
            return instruction + 1;
        case PDF_PS_INT:
            stack_.push(instruction->integer);
            return instruction + 1;
        case PDF_PS_REAL:
            stack_.push(instruction->real);
            return instruction + 1;
        case PDF_PS_OPERATOR:
            // Ends this block only. If branch started it, the enclosing block goes on.
            if (instruction->op == Operator::return_)
                return nullptr;
            if (instruction->op == Operator::if_ || instruction->op == Operator::ifelse)
                return branch(instruction);
            apply(instruction->op);
            return instruction + 1;
        default:
            // Gives up the current block, as a return would, and keeps what is on the stack.
            kx_warn(ctx_, "foreign object in calculator function");
            return nullptr;
        }
    }

    // The operator is followed by slots that hold the indices of its blocks and of the instruction
    // to go on with. These slots are not instructions, so the next one must come from the end slot
    // and not from `slots + 1`.
    const pdf_ps_object *branch(const pdf_ps_object *slots)
    {
        // Without a boolean on top this reads false: `if` then does nothing and `ifelse` runs its
        // second block.
        if (stack_.pop<bool>())
            pdf_run_postscript_code(slots[PDF_PS_SLOT_THEN].block);
        else if (slots[PDF_PS_SLOT_OPERATOR].op == Operator::ifelse)
            pdf_run_postscript_code(slots[PDF_PS_SLOT_ELSE].block);
        return code_ + slots[PDF_PS_SLOT_END].block;
    }

    template <class T>
    void unary(auto operation)
    {
        stack_.push(operation(stack_.pop<T>()));
    }

    template <class T>
    void binary(auto operation)
    {
        // The right operand was pushed last, so it comes off first: `5 3 sub` gives 2.
        const T right = stack_.pop<T>();
        const T left = stack_.pop<T>();
        stack_.push(operation(left, right));
    }

    void unary_numeric(auto on_integer, auto on_real)
    {
        stack_.top_is(PDF_PS_INT) ? unary<int>(on_integer) : unary<float>(on_real);
    }

    void binary_numeric(auto on_integers, auto on_reals)
    {
        // Integers stay integers only if both are. With 1 and 2.5 both are read as reals, and the
        // sum is 3.5.
        stack_.top_two_are(PDF_PS_INT) ? binary<int>(on_integers) : binary<float>(on_reals);
    }

    void compare(auto relation) { binary_numeric(relation, relation); }
    // Two booleans are compared as such. Any other pair is compared as numbers.
    void equate(auto relation) { stack_.top_two_are(PDF_PS_BOOL) ? binary<bool>(relation) : compare(relation); }

    void logical(bool on_booleans, auto operation)
    {
        // The bitwise operations return int even for two bools. The comparison with 0 turns that
        // back into a bool, so that a boolean is pushed.
        if (on_booleans)
            binary<bool>([&](bool left, bool right) { return operation(left, right) != 0; });
        else
            binary<int>(operation);
    }

    void roll()
    {
        // The step count lies above the entry count. It is popped in a statement of its own
        // because C++ does not fix the order in which arguments are evaluated.
        const int steps = stack_.pop<int>();
        stack_.roll(stack_.pop<int>(), steps);
    }

    void apply(Operator op)
    {
        // clang-format off
        switch (op) {
        case Operator::abs:      return unary_numeric(absolute, [](float x) { return std::fabs(x); });
        case Operator::neg:      return unary_numeric(negate, std::negate{});
        case Operator::add:      return binary_numeric(kx::wrapping_add<int>, std::plus{});
        case Operator::sub:      return binary_numeric(kx::wrapping_sub<int>, std::minus{});
        case Operator::mul:      return binary_numeric(kx::wrapping_mul<int>, std::multiplies{});
        case Operator::div:      return binary<float>(divide);
        case Operator::idiv:     return binary<int>(quotient);
        case Operator::mod:      return binary<int>(modulo);

        case Operator::ceiling:  return unary<float>([](float x) { return std::ceil(x); });
        case Operator::floor:    return unary<float>([](float x) { return std::floor(x); });
        // An integer is already round, and keeping it as one avoids the loss that a float brings
        // above 2^24.
        case Operator::round:    return unary_numeric(std::identity{}, round_half_away);
        case Operator::truncate: return unary_numeric(std::identity{}, [](float x) { return std::trunc(x); });
        // pop<int> does the conversion, and identity only hands the value back. The same goes for
        // cvr with pop<float>.
        case Operator::cvi:      return unary<int>(std::identity{});
        case Operator::cvr:      return unary<float>(std::identity{});

        case Operator::sqrt:     return unary<float>([](float x) { return std::sqrt(x); });
        case Operator::exp:      return binary<float>([](float x, float y) { return std::pow(x, y); });
        case Operator::ln:       return unary<float>([](float x) { return std::log(x); });
        case Operator::log:      return unary<float>([](float x) { return std::log10(x); });
        case Operator::sin:      return unary<float>([](float x) { return std::sin(x / degrees_per_radian); });
        case Operator::cos:      return unary<float>([](float x) { return std::cos(x / degrees_per_radian); });
        case Operator::atan:     return binary<float>(angle_of);

        case Operator::eq:       return equate(std::equal_to{});
        case Operator::ne:       return equate(std::not_equal_to{});
        case Operator::ge:       return compare(std::greater_equal{});
        case Operator::gt:       return compare(std::greater{});
        case Operator::le:       return compare(std::less_equal{});
        case Operator::lt:       return compare(std::less{});

        case Operator::true_:    return stack_.push(true);
        case Operator::false_:   return stack_.push(false);
        case Operator::and_:     return logical(!stack_.top_two_are(PDF_PS_INT), std::bit_and{});
        case Operator::or_:      return logical(stack_.top_two_are(PDF_PS_BOOL), std::bit_or{});
        case Operator::xor_:     return logical(stack_.top_two_are(PDF_PS_BOOL), std::bit_xor{});
        case Operator::bitshift: return binary<int>(shift);
        case Operator::not_:
            return stack_.top_is(PDF_PS_BOOL) ? unary<bool>(std::logical_not{}) : unary<int>(std::bit_not{});

        case Operator::pop:      return stack_.discard();
        // The stack methods check their own bounds, so on an empty stack this does nothing, and
        // exch needs two entries to have an effect.
        case Operator::dup:      return stack_.index(0);
        case Operator::exch:     return stack_.roll(2, 1);
        // The count is popped before copy runs, so it is not among the entries copied.
        case Operator::copy:     return stack_.copy(stack_.pop<int>());
        case Operator::index:    return stack_.index(stack_.pop<int>());
        case Operator::roll:     return roll();
        // Unlike a foreign object, this does not end the block: the next instruction follows, with
        // the stack untouched.
        default:                 return kx_warn(ctx_, "foreign operator in calculator function");
        }
        // clang-format on
    }

    kx_context *ctx_;
    const pdf_ps_object *code_;
    pdf_ps_stack stack_;
    /// A function may have millions of instructions, and a run may evaluate it many times.
    kx::AbortCheck abort_check_{instructions_per_abort_check};
};

} // namespace

void pdf_eval_postscript_function(kx_context *ctx, const pdf_function &function, const pdf::CalculatorFunction &program,
                                  const float *in, float *out)
{
    // A new machine for each evaluation, so nothing that an earlier one left on its stack can be
    // seen.
    Machine machine{ctx, program.code.data()};
    for (int i = 0; i < function.m; ++i)
        machine.stack().push(pdf::clamp_to(in[i], function.domain[i]));
    machine.pdf_run_postscript_code(0);
    // The last result is on top, so the outputs are filled from the end. A missing one reads as 0
    // and is then clamped: with a range of 0.5 to 1 it becomes 0.5. Entries below the results are
    // ignored.
    for (int j = function.n - 1; j >= 0; --j)
        out[j] = pdf::clamp_to(machine.stack().pop<float>(), function.range[j]);
}
