/*
 * Checks the runtime's own printf-style formatting against literal text, the C library and number
 * parsing. Most tests go through format, which returns the allocated result as a string; the last
 * ones use the bounded buffer and the callback entry points. The expected texts record where the
 * conversions differ from C, such as the missing leading zero and exponent of %g.
 */
#include "kelvo/format.h"
#include "kelvo/strings.h"

#include "helpers/fixture.h"
#include "kelvo/geometry.h"
#include "runtime/memory.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>

namespace kx::test {
namespace {

class FormatTest : public ContextTest {
protected:
    std::string format(const char *pattern, auto... arguments)
    {
        // The string is copied from the allocation before the temporary owner frees it.
        return kx::own(ctx, kx_asprintf(ctx, pattern, arguments...)).get();
    }
};

TEST_F(FormatTest, PrintsIntegers)
{
    // The sign counts towards the width and precedes the zeros. A space flag turns zero padding
    // into blanks, wherever it stands among the flags.
    EXPECT_EQ(format("%05d|%5d|%+d|%0 3d|% 03d|%+u", -3, -3, 7, 1, 1, 7u), "-0003|   -3|+7|  1|  1|7");
    EXPECT_EQ(format("%ld %lx %zu %td", INT64_MIN, UINT64_MAX, size_t{5}, ptrdiff_t{-6}),
              "-9223372036854775808 ffffffffffffffff 5 -6");
    EXPECT_EQ(format("%0*x", 300, 0xAB), std::string(298, '0') + "ab");
    EXPECT_EQ(format("%0p", reinterpret_cast<void *>(0xBEEF)), "0x0000beef");
}

TEST_F(FormatTest, PrintsTextAndEscapesIt)
{
    const char *null = nullptr;
    // %s takes no notice of width and precision here. %c keeps the low byte, 0x41 of 0x141, while
    // %C writes the code point as UTF-8.
    EXPECT_EQ(format("%9.1s %s %c%C", "ab", null, 0x141, 0x20AC), "ab (null) A\xE2\x82\xAC");
    // In %( bytes from 0x80 are written in octal with 0400 added: 0x80 is 0200 and becomes \600.
    // The low eight bits are still the byte.
    EXPECT_EQ(format("%q %( %(", "a\"\n(", "a(b\\\x01\x7F\x80\xFF", null),
              "\"a\\\"\\n(\" (a\\(b\\\\\\001\x7F\\600\\777) ()");
    // An unknown conversion is copied and consumes no argument, so the 1 is left for %d. A pattern
    // that ends inside a conversion prints nothing for it.
    EXPECT_EQ(format("%i%X%d%% %5", 1), "%i%X1% ");
}

TEST_F(FormatTest, PrintsFixedAndScientificNumbersAsTheCLibraryDoes)
{
    std::vector<char> expected(4000);
    for (const char *pattern : {"%*.*f", "%*.*e"}) {
        for (const double value : {0.0, -3.14159, 0.5, 2.5, 1e300, DBL_TRUE_MIN, -HUGE_VAL}) {
            // A negative width means left alignment and a negative precision counts as none given.
            // The longest result is 2500 characters, which fits the 4000 of expected.
            for (const auto &[width, precision] : {std::pair{0, 0}, {9, 2}, {-20, -1}, {2500, 2000}}) {
                std::snprintf(expected.data(), expected.size(), pattern, width, precision, value);
                EXPECT_EQ(format(pattern, width, precision, value), expected.data());
            }
        }
    }
}

TEST_F(FormatTest, PrintsShortestFloatsWithoutExponents)
{
    EXPECT_EQ(format("%g %g %g %g %g %g", 0.1, 0.05, 100.0, -1.5, -0.0, NAN), ".1 .05 100 -1.5 -0 0");
    EXPECT_EQ(format("%g", 1e20), "1" + std::string(20, '0'));
    // Values beyond the range of float are clamped to its largest, 3.4028235e38, which has 39
    // digits.
    EXPECT_EQ(format("%g", 1e39), "34028235" + std::string(31, '0'));
    EXPECT_EQ(format("%g", 1.0 / 3), ".33333335");
    const kx_point point{1.25f, -2};
    EXPECT_EQ(format("%M|%R|%P", &kx_identity, &kx_unit_rect, &point), "1 0 0 1 0 0|0 0 1 1|1.25 -2");
}

TEST_F(FormatTest, ShortestFloatsReadBackExactly)
{
    std::mt19937 random{1};
    std::vector<float> values;
    // Exponent 255 is left out because it holds infinities and NaN; exponent 0 brings in zero and
    // the subnormals.
    for (uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (const uint32_t fraction : {0u, 1u, 0x7FFFFFu})
            values.push_back(std::bit_cast<float>(exponent << 23 | fraction));
    }
    while (values.size() < 1'000'000) {
        // The mask clears the sign bit. The fixed seed gives the same values in each run.
        if (const auto value = std::bit_cast<float>(static_cast<uint32_t>(random()) & 0x7FFFFFFF); std::isfinite(value))
            values.push_back(value);
    }
    for (const float value : values) {
        const std::string text = format("%g", value);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
        ASSERT_EQ(kx_strtof(text.c_str(), nullptr), value) << text;
    }
}

TEST_F(FormatTest, CutsTheTextButReportsItsLength)
{
    char text[] = "......";
    EXPECT_EQ(kx_snprintf(text, 0, "hello"), 5u);
    EXPECT_STREQ(text, "......");
    // The result counts the whole text, 1000 + 2, though only three characters and the terminator
    // are stored. The bytes after them stay untouched.
    EXPECT_EQ(kx_snprintf(text, 4, "%s%d", std::string(1000, 'x').c_str(), 12), 1002u);
    EXPECT_EQ(std::string_view(text, 6), std::string_view("xxx\0..", 6));
}

void emit_to(kx_context *ctx, std::string *text, const char *pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    // The lambda captures nothing, so that it converts to a plain function pointer; the string
    // reaches it through the user pointer.
    const auto emit = [](kx_context *, void *user, int byte) { *static_cast<std::string *>(user) += char(byte); };
    kx_format_string(ctx, text, emit, pattern, arguments);
    va_end(arguments);
}

TEST_F(FormatTest, FeedsAHostsCallback)
{
    std::string text;
    // A zero byte is passed on like any other and does not end the text.
    emit_to(ctx, &text, "a%cb", 0);
    EXPECT_EQ(text, std::string_view("a\0b", 3));
}

} // namespace
} // namespace kx::test
