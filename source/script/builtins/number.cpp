// Number: ECMA-262 5.1, 15.7.
#include "script/builtins/library.h"

#include <charconv>
#include <cmath>

namespace {

// Room for the longest text: a sign, "0.", the zeros of the smallest number in radix 2, and 53 digits.
using LongText = std::array<char, 1152>;

constexpr int max_fraction_digits = 20;

double this_number(scr_state *state)
{
    return scr_this_primitive(state, SCR_CLASS_NUMBER, "number").as_number();
}

void push_decimal_text(scr_state *state, double number)
{
    scr_number_buffer buffer;
    scr_push_view(state, scr_number_to_text(buffer, number));
}

// `write` lays out the magnitude and returns the end of its text.
template <class Write>
void scr_number_format(scr_state *state, double number, Write write)
{
    if (!std::isfinite(number))
        return push_decimal_text(state, number);
    // The minus sign is already in place. A negative number is written after it and any other over
    // it; -0 is not below zero and so gets no sign.
    LongText text{'-'};
    scr_push_view(state, {text.data(), write(text.data() + (number < 0), std::abs(number))});
}

void scr_number_call(scr_state *state)
{
    // The count is tested because Number() gives 0 while Number(undefined) gives NaN.
    scr_push_number(state, scr_argument_count(state) > 0 ? scr_to_number(state, 1) : 0);
}

void scr_number_construct(scr_state *state)
{
    // The converted number is left on top, and the wrapper is made from it.
    scr_number_call(state);
    scr_push_as_object(state, state->peek());
}

void scr_number_value_of(scr_state *state)
{
    scr_push_number(state, this_number(state));
}

// ---- Other radixes

// The power alone can overflow where the product does not.
double times_power(double number, int radix, int exponent)
{
    const double power = std::pow(radix, exponent);
    if (std::isfinite(power))
        return number * power;
    // Splits the exponent in two. The smallest double in radix 2 needs 2^1125, which is infinite,
    // while 2^562 and 2^563 are not.
    return number * std::pow(radix, exponent / 2) * std::pow(radix, exponent - exponent / 2);
}

// Scales the number to just below 2^52 and writes the digits of the nearest integer.
char *write_in_radix(char *out, double number, int radix)
{
    // The number must be finite and above zero: zero would stay below the limit and the second
    // loop would not end. The callers answer those cases before.
    constexpr double limit = 0x1p52;
    int exponent = 0;
    // The first loop shrinks large numbers and the second enlarges small ones, up to the last
    // power that stays below the limit.
    while (times_power(number, radix, exponent) > limit)
        --exponent;
    while (times_power(number, radix, exponent + 1) < limit)
        ++exponent;

    // Adding a half before truncation rounds to the nearest integer.
    auto scaled = static_cast<std::int64_t>(times_power(number, radix, exponent) + 0.5);
    // Removes trailing zeros in this radix. For 0.5 in radix 2, scaled is 2^51 with exponent 52;
    // 51 divisions leave 1 and exponent 1.
    for (; scaled != 0 && scaled % radix == 0; scaled /= radix)
        --exponent;

    std::array<char, 64> buffer;
    const std::string_view digits{buffer.data(), std::to_chars(buffer.data(), &buffer.back(), scaled, radix).ptr};
    // The second value is the position of the radix point within the digits: 255 in radix 16 gives
    // "ff" with 2, and 0.5 in radix 2 gives "1" with 0, hence "0.1".
    return scr_format_fixed(out, {digits, static_cast<int>(digits.size()) - exponent});
}

void scr_number_to_string(scr_state *state)
{
    const double number = this_number(state);
    const int radix = scr_integer_or(state, 1, 10);
    if (radix < 2 || radix > 36)
        scr_raise_range_error(state, "invalid radix");
    // Zero must leave here, since write_in_radix cannot scale it.
    if (radix == 10 || number == 0)
        return push_decimal_text(state, number);
    scr_number_format(state, number, [radix](char *out, double x) { return write_in_radix(out, x, radix); });
}

// ---- A chosen number of digits

// All decimal digits of a number that is not negative. The library's own rounding would send exact ties to even.
class ExactDigits {
public:
    explicit ExactDigits(double number)
    {
        // "d.ddd...e+x" becomes "0dddd...": the leading zero takes a carry.
        char *end = std::to_chars(text_.data(), &text_.back(), number, std::chars_format::scientific, most_digits).ptr;
        // One digit, the point, most_digits digits and the 'e' come before the sign.
        // std::from_chars accepts a minus but no plus, so a plus is skipped.
        const char *sign = &text_[most_digits + 3];
        std::from_chars(sign + (*sign == '+'), end, point_);
        // point_ counts the digits before the decimal point, the added zero included: exponent 0
        // gives 2, as in "0d.ddd".
        point_ += 2;
        text_[1] = std::exchange(text_[0], '0');
    }

    scr_digits significant(int count)
    {
        // One more digit is asked for because of the leading zero. If a carry has filled that
        // place, the result is one digit too long and is cut: 9.99 to two digits becomes "100",
        // then "10".
        const scr_digits rounded = round_to(count + 1);
        return {rounded.digits.substr(0, count), rounded.point};
    }

    scr_digits with_fraction(int count)
    {
        // Otherwise the number is less than a tenth of the last place wanted, and the result is a
        // zero with `count` decimals.
        if (point_ + count > 0)
            return round_to(point_ + count);
        return {"0", 1 - count};
    }

private:
    static constexpr int most_digits = 767; // that a double can have

    scr_digits round_to(int count)
    {
        // One digit decides, because the digits are exact. 2.5 without decimals gives 3, while
        // 1.005 with two gives 1.00, since the double lies slightly below 1.005. The rounding
        // changes text_, so each object serves for one result.
        if (text_[count] >= '5') {
            int place = count - 1;
            // The leading zero ends this loop at the latest, because it is never a 9.
            for (; text_[place] == '9'; --place)
                text_[place] = '0';
            ++text_[place];
        }
        // The leading zero is dropped unless a carry has changed it or it is the only digit.
        const int skipped = text_[0] == '0' && count > 1;
        return {std::string_view{text_.data(), text_.size()}.substr(skipped, count - skipped), point_ - skipped};
    }

    std::array<char, most_digits + 16> text_;
    int point_ = 0;
};

void scr_number_to_fixed(scr_state *state)
{
    // Counts out of range are brought to the nearest limit: 50 gives 20 decimals.
    const int count = std::clamp(scr_to_integer(state, 1), 0, max_fraction_digits);
    scr_number_format(state, this_number(state), [count](char *out, double x) {
        return scr_format_fixed(out, ExactDigits{x}.with_fraction(count));
    });
}

void scr_number_to_exponential(scr_state *state)
{
    const bool chosen = scr_is_defined(state, 1);
    const int count = std::clamp(scr_to_integer(state, 1), 0, max_fraction_digits);
    scr_number_format(state, this_number(state), [=](char *out, double x) {
        scr_number_buffer buffer;
        // Without a chosen count, the digits are the fewest that identify the number. Zero takes
        // the other path, where the undefined count has become 0, and gives one digit.
        if (!chosen && x != 0)
            return scr_format_exponential(out, scr_shortest_digits(buffer, x));
        // The extra digit is the one before the decimal point.
        return scr_format_exponential(out, ExactDigits{x}.significant(count + 1));
    });
}

void scr_number_to_precision(scr_state *state)
{
    if (scr_is_undefined(state, 1))
        return push_decimal_text(state, this_number(state));

    const int count = std::clamp(scr_to_integer(state, 1), 1, max_fraction_digits + 1);
    scr_number_format(state, this_number(state), [count](char *out, double x) {
        ExactDigits exact{x};
        const scr_digits digits = exact.significant(count);
        // Taken after rounding, which can raise it: 99.9 to two digits becomes "10" with exponent
        // 2, no longer below the count, and is written as 1.0e+2.
        const int exponent = digits.point - 1;
        const bool fixed = exponent >= -4 && exponent < count; // as "%g" chooses
        return fixed ? scr_format_fixed(out, digits) : scr_format_exponential(out, digits);
    });
}

constexpr scr_method methods[] = {
    {"Number.prototype.valueOf", scr_number_value_of, 0},
    {"Number.prototype.toString", scr_number_to_string, 1},
    {"Number.prototype.toLocaleString", scr_number_to_string, 0},
    {"Number.prototype.toFixed", scr_number_to_fixed, 1},
    {"Number.prototype.toExponential", scr_number_to_exponential, 1},
    {"Number.prototype.toPrecision", scr_number_to_precision, 1},
};

constexpr scr_constant constants[] = {
    {"MAX_VALUE", std::numeric_limits<double>::max()},
    {"MIN_VALUE", std::numeric_limits<double>::denorm_min()},
    {"NaN", scr_nan},
    {"NEGATIVE_INFINITY", -scr_infinity},
    {"POSITIVE_INFINITY", scr_infinity},
};

} // namespace

void scr_init_number(scr_state *state)
{
    // The empty braces stand for no static methods; the constants after them go on the
    // constructor.
    scr_define_class(state, state->prototypes.number,
                     {"Number", 0, scr_number_call, scr_number_construct, methods, {}, constants});
}
