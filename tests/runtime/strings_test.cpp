/*
 * Compares the string helpers with tables of inputs and exact results: bounded copies, UTF-8,
 * paths, page lists, numbers and command-line options. Several helpers edit their argument in
 * place, so the tests hand them writable copies. Float reading is also checked against the C
 * library on random texts. Both `errno` and the option parser's globals outlive a call, so the
 * tests reset them before each use.
 */
#include "kelvo/strings.h"

#include "helpers/files.h"
#include "helpers/fixture.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>

namespace kx::test {
namespace {

using StringsTest = ContextTest;
using Rewrites = std::initializer_list<std::pair<std::string, std::string>>;

TEST_F(StringsTest, CopiesWithinBounds)
{
    char text[6];
    EXPECT_EQ(kx_strlcpy(text, "hello", 4), 5u);
    EXPECT_STREQ(text, "hel");
    EXPECT_EQ(kx_strlcat(text, "ping", sizeof text), 7u);
    EXPECT_STREQ(text, "helpi");
    // The limit 3 is below the five characters already there, so nothing is written and the result
    // is the limit plus the length of "x", 4.
    EXPECT_EQ(kx_strlcat(text, "x", 3), 4u);
    EXPECT_STREQ(text, "helpi");
}

TEST_F(StringsTest, ComparesAndSplits)
{
    EXPECT_EQ(kx_strcasecmp("Kelvo", "kELVO"), 0);
    EXPECT_LT(kx_strcasecmp("a\xE9", "a"), 0);

    char list[] = "a,;b", *cursor = list;
    // Two separators in a row give an empty piece, and the call after the last piece gives null.
    // The cast is needed for the list to have one element type.
    for (const char *expected : {"a", "", "b", static_cast<const char *>(nullptr)})
        EXPECT_STREQ(kx_strsep(&cursor, ",;"), expected);
}

TEST_F(StringsTest, DecodesUtf8AndReplacesWhatIsMalformed)
{
    // Malformed input takes 1 byte, whatever length its first byte announces, so decoding resumes
    // at the very next one. The surrogate is decoded as it stands, in 3 bytes, but cannot be
    // written back.
    const std::tuple<const char *, int, int> cases[] = {{"A", 'A', 1},
                                                        {"\xC2\x80", 0x80, 2},
                                                        {"\xE2\x82\xAC", 0x20AC, 3},
                                                        {"\xF0\x9F\x98\x80", 0x1F600, 4},
                                                        {"\xED\xA0\x80", 0xD800, 3},
                                                        {"\xC0\x80", 0xFFFD, 1},
                                                        {"\x80", 0xFFFD, 1},
                                                        {"\xE2\x82", 0xFFFD, 1},
                                                        {"\xF8\x88\x80\x80", 0xFFFD, 1}};
    for (const auto &[text, expected, length] : cases) {
        int rune;
        EXPECT_EQ(kx_chartorune(&rune, text), length) << text;
        EXPECT_EQ(rune, expected);
        char bytes[KX_UTF_MAX];
        const bool well_formed = expected != KX_REPLACEMENT_RUNE && (expected < 0xD800 || expected > 0xDFFF);
        // Malformed cases write 0x110000 instead, one past the last code point, to get the
        // replacement bytes. The array is not terminated, so the returned length bounds the
        // string.
        EXPECT_EQ(std::string(bytes, kx_runetochar(bytes, expected != KX_REPLACEMENT_RUNE ? rune : 0x110000)),
                  well_formed ? text : "\xEF\xBF\xBD");
    }
    // UTF-8 has no form for a surrogate, whichever half.
    for (const int surrogate : {0xD800, 0xDBFF, 0xDC00, 0xDFFF}) {
        char bytes[KX_UTF_MAX];
        EXPECT_EQ(std::string(bytes, kx_runetochar(bytes, surrogate)), "\xEF\xBF\xBD") << surrogate;
        EXPECT_EQ(kx_runelen(surrogate), 3);
    }
    EXPECT_EQ(kx_utflen("a\xFF\xE2\x82\xAC"), 3);
}

TEST_F(StringsTest, RewritesPaths)
{
    // Taken by value because the path is rewritten in place. A ".." cancels the name before it,
    // vanishes at the root, and stays at the start of a relative path: "../a/../.." becomes
    // "../..".
    for (auto [path, clean] : Rewrites{{"a//b/./c/../d/", "a/b/d"},
                                       {"/../x", "/x"},
                                       {"../../x", "../../x"},
                                       {"a/..", "."},
                                       {"../a/../..", "../.."},
                                       {"/a/..", "/"},
                                       {"//", "/"}})
        EXPECT_EQ(kx_cleanname(path.data()), clean);

    for (const auto &[path, directory] :
         Rewrites{{"a/b/", "a"}, {"/a", "/"}, {"a", "."}, {"///", "/"}, {"", "."}, {"a/b//c", "a/b"}}) {
        char result[16];
        kx_dirname(result, path.c_str(), sizeof result);
        EXPECT_EQ(result, directory);
    }

    char url[] = "%41%2f%zz%4";
    EXPECT_STREQ(kx_urldecode(url), "A/%zz%4");
}

TEST_F(StringsTest, NumbersThePagesOfAFileName)
{
    char path[64];
    // Without a "%d" the number goes before the extension, and the dot in "./out" is not one. In
    // "%4x.y" the text stays but the number is still padded to four digits. The huge width is cut
    // to 40: 38 zeros and "12".
    for (const auto &[pattern, name] : Rewrites{{"out%03d.png", "out012.png"},
                                                {"a.b.png", "a.b12.png"},
                                                {"./out", "./out12"},
                                                {"%4x.y", "%4x0012.y"},
                                                {"%99999999999d", std::string(38, '0') + "12"}}) {
        kx_format_output_path(ctx, path, sizeof path, pattern.c_str(), 12);
        EXPECT_EQ(path, name);
    }
    // "a12.b" has five characters, so the terminator is one too many for 5.
    EXPECT_EQ(error_of([&] { kx_format_output_path(ctx, path, 5, "a.b", 12); }), "path name buffer overflow");
}

TEST_F(StringsTest, WalksPageListsAndStopsAtRubbish)
{
    const auto pages = [&](const char *list) {
        std::vector<int> ends;
        // Each call returns where to go on, or null when no range follows. With 10 pages, "N" is
        // 10, "7-2" keeps its falling order, and "0-99999999999" is clamped to 1 and 10.
        for (int first, last; (list = kx_parse_page_range(ctx, list, &first, &last, 10));)
            ends.insert(ends.end(), {first, last});
        return ends;
    };
    EXPECT_THAT(pages("1-N,3,7-2,0-99999999999"), ElementsAre(1, 10, 3, 3, 7, 2, 1, 10));
    EXPECT_THAT(pages("4x"), ElementsAre(4, 4));
    EXPECT_TRUE(kx_is_page_range(ctx, "1-N,3"));
    EXPECT_FALSE(kx_is_page_range(ctx, "1.pdf"));
}

TEST_F(StringsTest, ReadsFloats)
{
    struct Case {
        const char *text;
        float value;
        int length, error = 0;
    };
    // `length` counts the characters used, so an exponent without digits is left over, and
    // "-Infinit" ends after "-Inf". 16777217 lies midway between two floats and goes to the even
    // one, 16777216; 16777219 goes up to 16777220 likewise. Half the smallest float is about
    // 7.006e-46, so 8e-46 rounds up to it and 7e-46 drops to zero with ERANGE.
    const Case cases[] = {{" +-2x", -2, 4},
                          {"0x10", 0, 1},
                          {"1.5e", 1.5f, 3},
                          {"-.", 0, 0},
                          {"0.000125E+2", 0.0125f, 11},
                          {"16777217", 16777216, 8},
                          {"16777219", 16777220, 8},
                          {"123456789012", 123456789012.0f, 12},
                          {"3.4028235e38", FLT_MAX, 12},
                          {"1.17549435e-38", FLT_MIN, 14},
                          {"1e-40", 1e-40f, 5},
                          {"8e-46", FLT_TRUE_MIN, 5},
                          {"7e-46", 0, 5, ERANGE},
                          {"3.4028236e38", INFINITY, 12, ERANGE},
                          {"1e99999999999", INFINITY, 13, ERANGE},
                          {"-Infinit", -INFINITY, 4, ERANGE}};
    for (const Case &c : cases) {
        char *end;
        errno = 0;
        EXPECT_EQ(kx_strtof(c.text, &end), c.value) << c.text;
        EXPECT_EQ(errno, c.error) << c.text;
        EXPECT_EQ(end - c.text, c.length) << c.text;
    }
    // Unlike `kx_strtof`, this gives 1 for an underflow or "nan", and the largest finite value for
    // an overflow.
    EXPECT_EQ(kx_atof("1e-60"), 1);
    EXPECT_EQ(kx_atof("nan"), 1);
    EXPECT_EQ(kx_atof("-1e60"), -FLT_MAX);
}

TEST_F(StringsTest, ReadsFloatsRoundedToTheNearest)
{
    // The C library's reader rounds correctly, and knows nothing of ours.
    std::mt19937_64 random{7};
    // Odd rounds have up to 9 digits, even ones up to 25, more than 64 bits can hold. Exponents
    // from -50 to 39 reach both underflow and overflow.
    for (int i = 0; i < 300'000; ++i) {
        const int digits = 1 + static_cast<int>(random() % (i % 2 ? 9 : 25));
        std::string text;
        for (int j = 0; j < digits; ++j)
            text += static_cast<char>('0' + random() % 10);
        text.insert(random() % (text.size() + 1), ".");
        text += "e" + std::to_string(static_cast<int>(random() % 90) - 50);
        errno = 0;
        const float expected = std::strtof(text.c_str(), nullptr);
        const int expected_error = errno;
        errno = 0;
        ASSERT_EQ(std::bit_cast<uint32_t>(kx_strtof(text.c_str(), nullptr)), std::bit_cast<uint32_t>(expected)) << text;
        // The C library also reports results that lose precision below the normal range.
        if (expected == 0 || std::isinf(expected)) {
            // Digits that are all zero leave `errno` at 0, while an underflow to zero sets ERANGE;
            // the value alone cannot tell them apart.
            ASSERT_EQ(errno, expected_error) << text;
        }
    }
}

TEST_F(StringsTest, WideNamesKeepRunesBeyondSixteenBits)
{
    const char *name = "\xF0\x90\x80\xAF\xC3\xA9";
    const os::MallocString<wchar_t> wide{kx_wchar_from_utf8(name)};
    EXPECT_STREQ(wide.get(), L"\U0001002Fé");
    // The two halves have to be joined even where `wchar_t` is wide enough for the whole rune:
    // 0x10000 + 0x2F is 0x1002F.
    const wchar_t pair[] = {0xD800, 0xDC2F, 0xE9, 0};
    EXPECT_STREQ(os::MallocString<char>{kx_utf8_from_wchar(pair)}.get(), name);
}

TEST_F(StringsTest, TemporaryNamesAreFree)
{
    const auto name = kx::own(ctx, kx_tempfilename(ctx));
    EXPECT_FALSE(std::filesystem::exists(name.get()));
}

TEST_F(StringsTest, ParsesOptions)
{
    const auto parse = [&](std::vector<std::string> words) {
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        std::string seen;
        // The parser keeps its place in globals, so without this a second parse would start where
        // the first one ended.
        kx_optind = 0;
        for (int letter; (letter = kx_getopt(static_cast<int>(argv.size()), argv.data(), "ab:")) != -1;)
            seen += static_cast<char>(letter) + std::string{kx_optarg ? kx_optarg : ""} + " ";
        return seen + std::to_string(kx_optind);
    };
    EXPECT_EQ(parse({"p", "-a", "-bvalue", "file"}), "a bvalue 3");
    // "b" takes the next word as its argument, and "--" is skipped, so index 4 is the second "-a",
    // now a plain argument.
    EXPECT_EQ(parse({"p", "-ab", "x", "--", "-a"}), "a bx 4");
    EXPECT_EQ(messages_of([&] {
                  EXPECT_EQ(parse({"p", "-z", "-b"}), "? : 3");
              }),
              "p: unknown option -z\np: option requires argument -b\n");
}

} // namespace
} // namespace kx::test
