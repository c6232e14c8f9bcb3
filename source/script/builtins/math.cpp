// Math: ECMA-262 5.1, 15.8.
#include "script/builtins/library.h"

#include <cmath>
#include <numbers>

namespace {

// The function is a template argument, so each instance is a plain native function that needs no
// stored data.
template <double (*function)(double)>
void unary(scr_state *state)
{
    scr_push_number(state, function(scr_to_number(state, 1)));
}

template <double (*function)(double, double)>
void binary(scr_state *state)
{
    // Converted in a statement of its own, because C++ leaves the order of evaluation within a
    // call open and a conversion may run script code.
    const double first = scr_to_number(state, 1);
    scr_push_number(state, function(first, scr_to_number(state, 2)));
}

double scr_math_pow(double base, double exponent)
{
    // std::pow gives 1 for a base of 1 with any exponent, and for -1 with an infinite one.
    // ECMAScript asks for NaN.
    return std::abs(base) == 1 && !std::isfinite(exponent) ? scr_nan : std::pow(base, exponent);
}

double scr_math_round(double x)
{
    constexpr double least_without_fraction = 0x1p52;
    // From 2^52 on a double has no fraction. The negated comparison also returns NaN unchanged,
    // and the test for zero keeps the sign of -0.
    if (x == 0 || !(std::abs(x) < least_without_fraction))
        return x;
    // For the largest double below 0.5, adding 0.5 would round to 1, so this range is answered
    // directly. Elsewhere halves go up: 2.5 gives 3 and -2.5 gives -2.
    return x >= -0.5 && x < 0.5 ? 0 : std::floor(x + 0.5);
}

// As <, but -0 comes before +0.
bool precedes(double a, double b)
{
    // Makes the maximum of -0 and +0 be +0 in either order, which < alone would not.
    return a < b || (std::signbit(a) && !std::signbit(b));
}

template <bool greatest>
void extreme(scr_state *state)
{
    // The start value loses to every number and is the result without arguments: Math.max() is
    // -Infinity. Once the result is NaN the loop ends, and later arguments are not converted.
    double result = greatest ? -scr_infinity : scr_infinity;
    for (int i = 1; i <= scr_argument_count(state) && !std::isnan(result); ++i) {
        const double value = scr_to_number(state, i);
        if (std::isnan(value) || (greatest ? precedes(result, value) : precedes(value, result)))
            result = value;
    }
    scr_push_number(state, result);
}

// The sample generator of the C standard. Every state yields the same sequence of multiples of 1/32768.
void scr_math_random(scr_state *state)
{
    constexpr std::uint32_t value_count = 32768;
    state->random_seed = state->random_seed * 1103515245u + 12345u;
    // Uses 15 bits above the low 16. The largest result is 32767/32768, so 1 is never reached.
    scr_push_number(state, static_cast<double>((state->random_seed >> 16) % value_count) / value_count);
}

constexpr scr_constant constants[] = {
    {"E", std::numbers::e},
    {"LN10", std::numbers::ln10},
    {"LN2", std::numbers::ln2},
    {"LOG2E", std::numbers::log2e},
    {"LOG10E", std::numbers::log10e},
    {"PI", std::numbers::pi},
    {"SQRT1_2", std::numbers::sqrt2 / 2},
    {"SQRT2", std::numbers::sqrt2},
};

// The parameter types of `unary` and `binary` select the double overload of each std function.
constexpr scr_method functions[] = {
    {"Math.abs", unary<std::fabs>, 1},        {"Math.acos", unary<std::acos>, 1},
    {"Math.asin", unary<std::asin>, 1},       {"Math.atan", unary<std::atan>, 1},
    {"Math.atan2", binary<std::atan2>, 2},    {"Math.ceil", unary<std::ceil>, 1},
    {"Math.cos", unary<std::cos>, 1},         {"Math.exp", unary<std::exp>, 1},
    {"Math.floor", unary<std::floor>, 1},     {"Math.log", unary<std::log>, 1},
    {"Math.max", extreme<true>, 0},           {"Math.min", extreme<false>, 0},
    {"Math.pow", binary<scr_math_pow>, 2},    {"Math.random", scr_math_random, 0},
    {"Math.round", unary<scr_math_round>, 1}, {"Math.sin", unary<std::sin>, 1},
    {"Math.sqrt", unary<std::sqrt>, 1},       {"Math.tan", unary<std::tan>, 1},
};

} // namespace

void scr_init_math(scr_state *state)
{
    scr_define_namespace(state, SCR_CLASS_MATH, "Math", functions, constants);
}
