// Numbers and dates against the C library.
#include "script/interpreter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <ctime>
#include <random>

namespace kx::test {
namespace {

template <class... Arguments>
std::string printed(const char *format, Arguments... arguments)
{
    char text[512];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

std::vector<double> boundary_and_random_doubles()
{
    std::vector<double> numbers;
    // From the smallest subnormal to the largest power of two. The gap between doubles changes at
    // a power of two, which makes these and their neighbours the hard cases for shortest digits.
    // The 2098 exponents give 6294 numbers, zero among them.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double power = std::ldexp(1, exponent);
        numbers.insert(numbers.end(), {power, std::nextafter(power, 0), -std::nextafter(power, INFINITY)});
    }
    // The generator has its default seed, so each run tests the same numbers. Random bit patterns
    // spread over all exponents; infinities and NaN are left out.
    for (std::mt19937_64 random; numbers.size() < 30000;)
        if (const auto number = std::bit_cast<double>(random()); std::isfinite(number))
            numbers.push_back(number);
    return numbers;
}

// The C library of Windows does not round every text to the nearest double, as std::from_chars does.
double correctly_rounded(std::string_view text)
{
    // Remains NaN when nothing can be read, and NaN equals no expected number.
    double number = NAN;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

TEST(Numbers, TextsReadBackToTheSameDouble)
{
    Interpreter run;
    for (const double number : boundary_and_random_doubles()) {
        scr_push_number(run.state, number);
        ASSERT_EQ(correctly_rounded(scr_to_text(run.state, -1)), number);
        ASSERT_EQ(scr_to_number(run.state, -1), number);
        // 26 significant digits, more than the 17 that identify a double, so the reader must also
        // cope with surplus digits.
        scr_push_text(run.state, printed("%.25e", number).c_str());
        ASSERT_EQ(scr_to_number(run.state, -1), number);
        scr_pop(run.state, 2);
    }
}

// A full random significand is never an exact tie at these few digits.
TEST(Numbers, FixedDigitsAgreeWithPrintf)
{
    Interpreter run;
    std::mt19937_64 random;
    for (int i = 0; i < 3000; ++i) {
        // Keeps 53 random bits and sets the lowest, so the significand is odd. The exponents -30
        // to -129 keep the number below 2^23, far from 1e21, where toFixed changes its notation.
        const double number = std::ldexp(static_cast<double>(random() >> 11 | 1), -30 - i % 100);
        const int digits = i % 21;
        ASSERT_EQ(run(printed("(%.17g).toFixed(%d)", number, digits)), printed("%.*f", digits, number));
    }
}

TEST(Dates, FieldsAgreeWithGmtime)
{
    Interpreter run;
    // Takes the time apart and puts it together again in two ways, by parsing the printed date and
    // by Date.UTC; both must give the seconds that went in.
    run("function fields(t) { var d = new Date(t * 1000); return [d.toISOString(), d.getUTCDay(), Date.parse(d) / 1000,"
        "Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(),"
        "d.getUTCSeconds()) / 1000] }");
    constexpr std::time_t year = 365 * 86400;
#ifdef _WIN32
    constexpr std::time_t first = 0; // The C library of Windows knows no earlier time.
#else
    constexpr std::time_t first = -400 * year;
#endif
    // Covers roughly 1570 to 2419 where the library allows it. The step is not a whole number of
    // days or weeks, so the time of day and the weekday shift as well.
    for (std::time_t time = first; time < 450 * year; time += 53 * 86400 + 4001) {
        std::tm utc;
#ifdef _WIN32
        gmtime_s(&utc, &time);
#else
        gmtime_r(&time, &utc);
#endif
        char expected[64];
        std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S.000Z,%w,", &utc);
        const std::string seconds = std::to_string(time);
        // The array joins with commas: the ISO text, the weekday, then the same seconds twice.
        ASSERT_EQ(run("fields(" + seconds + ")"), expected + seconds + "," + seconds);
    }
}

} // namespace
} // namespace kx::test
