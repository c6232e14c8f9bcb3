/*
 * Runs text through kx_bidi_fragment_text and compares the runs it reports, each with a length, an
 * embedding level and a script. The fixture gathers the runs through a callback, and levels_of
 * spreads them out to one level per code point, which lets a test compare by position.
 * Hand-written cases come first, then a sweep over Unicode's conformance file; the character
 * tables are checked on their own, without a context.
 */
#include "helpers/fixture.h"
#include "kelvo/bidi.h"

#include <fstream>
#include <sstream>

namespace kx::test {
namespace {

struct Fragment {
    size_t length;
    int level;
    int script;

    bool operator==(const Fragment &) const = default;
};

class BidiTest : public ContextTest {
protected:
    std::vector<Fragment> fragments_of(std::u32string_view text, kx_bidi_direction base = KX_BIDI_UNSET, int flags = 0)
    {
        const std::vector<uint32_t> code_points{text.begin(), text.end()};
        const auto collect = [](const uint32_t *, size_t length, int level, int script, void *arg) {
            static_cast<std::vector<Fragment> *>(arg)->push_back({length, level, script});
        };
        std::vector<Fragment> fragments;
        // Passed by address below, so after the call it holds the direction that the text was
        // given. A test that reads it must do so before the next call.
        direction = base;
        kx_bidi_fragment_text(ctx, code_points.data(), code_points.size(), &direction, collect, &fragments, flags);
        return fragments;
    }

    // Relies on fragments arriving in text order: lengths 2 and 1 at levels 0 and 1 become 0, 0,
    // 1.
    std::vector<int> levels_of(std::u32string_view text, kx_bidi_direction base = KX_BIDI_UNSET)
    {
        std::vector<int> levels;
        for (const Fragment &fragment : fragments_of(text, base))
            levels.insert(levels.end(), fragment.length, fragment.level);
        return levels;
    }

    kx_bidi_direction direction = KX_BIDI_UNSET;
};

TEST(UnicodeTest, KnowsTheCharactersOfVersion10)
{
    const std::tuple<uint32_t, int, int> cases[] = {
        {'A', KX_BIDI_CLASS_L, KX_SCRIPT_LATIN},
        {'7', KX_BIDI_CLASS_EN, KX_SCRIPT_COMMON},
        {0x0301, KX_BIDI_CLASS_NSM, KX_SCRIPT_INHERITED},
        {0x0627, KX_BIDI_CLASS_AL, KX_SCRIPT_ARABIC},
        {0x2069, KX_BIDI_CLASS_PDI, KX_SCRIPT_COMMON},
        {0x9FEA, KX_BIDI_CLASS_L, KX_SCRIPT_HAN},      // The last of its range in version 10,
        {0x9FEB, KX_BIDI_CLASS_ON, KX_SCRIPT_UNKNOWN}, // and one of version 11.
        {0x11A00, KX_BIDI_CLASS_L, 141},
        {0x1E900, KX_BIDI_CLASS_R, KX_SCRIPT_ADLAM},
        {0x110000, KX_BIDI_CLASS_ON, 102},
        {0xFFFFFFFF, KX_BIDI_CLASS_ON, 102},
    };
    for (const auto &[code_point, bidi_class, script] : cases) {
        EXPECT_EQ(kx_unicode_bidi_class(code_point), bidi_class) << code_point;
        EXPECT_EQ(kx_unicode_script(code_point), script) << code_point;
    }
}

TEST_F(BidiTest, SplitsByLevelAndThenByScript)
{
    // Common and inherited characters join the script around them: the opening bracket goes with
    // the Latin after it, the accent and space with the Greek before. The digits follow Hebrew, so
    // they rise to level 2, and that change of level starts a fragment which has no letter to take
    // a script from.
    EXPECT_THAT(fragments_of(U"(ab, \u03B1\u0301 \u05D0\u05D1 12"),
                ElementsAre(Fragment{5, 0, KX_SCRIPT_LATIN}, Fragment{3, 0, KX_SCRIPT_GREEK},
                            Fragment{3, 1, KX_SCRIPT_HEBREW}, Fragment{2, 2, KX_SCRIPT_COMMON}));
    EXPECT_EQ(direction, KX_BIDI_LTR);
    EXPECT_THAT(fragments_of(U"a, b", KX_BIDI_UNSET, KX_BIDI_CLASSIFY_WHITE_SPACE), ElementsAre(Fragment{4, 0, 1}));
    EXPECT_THAT(fragments_of(U""), IsEmpty());
}

TEST_F(BidiTest, TabsQuotationsAndParagraphsBoundTheirNeighbours)
{
    EXPECT_THAT(levels_of(U"\u05D0\t\u05D1", KX_BIDI_LTR), ElementsAre(1, 0, 1));
    EXPECT_THAT(levels_of(U"a\"\u05D0!\"b"), ElementsAre(0, 1, 1, 1, 1, 0));
    // With no closing quote the quotation runs to the end, so the exclamation mark stays at 1
    // instead of falling back to the base level.
    EXPECT_THAT(levels_of(U"a\"\u05D0!"), ElementsAre(0, 1, 1, 1));
    EXPECT_THAT(levels_of(U"\u05D0!\u2029!\u05D1", KX_BIDI_LTR), ElementsAre(1, 0, 0, 0, 1));
}

TEST_F(BidiTest, EmbeddingsStopAtTheDeepestLevel)
{
    // In a left-to-right text the nth right-to-left embedding has level 2n - 1, so the 63rd
    // reaches 125 and the other 7 overflow. Seven pops merely use up the overflow; the eighth
    // closes a real embedding and leaves 123.
    const std::u32string opened = std::u32string(70, U'\u202B') + U'\u05D0';
    EXPECT_EQ(levels_of(opened, KX_BIDI_LTR).back(), 125);
    EXPECT_EQ(levels_of(opened + std::u32string(7, U'\u202C') + U'\u05D0', KX_BIDI_LTR).back(), 125);
    EXPECT_EQ(levels_of(opened + std::u32string(8, U'\u202C') + U'\u05D0', KX_BIDI_LTR).back(), 123);
}

/// Unicode's test of every short sequence of classes, less the classes that only rule L1 and isolates deal with.
TEST_F(BidiTest, AgreesWithTheConformanceData)
{
    const std::map<std::string, char32_t> examples{{"L", 'a'},      {"R", 0x5D0},    {"AL", 0x627},   {"EN", '1'},
                                                   {"ES", '+'},     {"ET", '$'},     {"AN", 0x660},   {"CS", ','},
                                                   {"NSM", 0x301},  {"BN", 0xAD},    {"ON", '!'},     {"LRE", 0x202A},
                                                   {"RLE", 0x202B}, {"PDF", 0x202C}, {"LRO", 0x202D}, {"RLO", 0x202E}};
    std::ifstream file{KELVO_UNICODE_DIR "/BidiTest.txt"};
    std::vector<std::string> expected;
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields{line.substr(0, line.find(';'))};
        const std::vector<std::string> words{std::istream_iterator<std::string>{fields}, {}};
        // Expected levels stand on a line of their own and hold for the data lines after it, so
        // they must outlive the iteration.
        if (line.starts_with("@Levels:"))
            expected.assign(words.begin() + 1, words.end());
        // Skips comments, the @ lines and sequences with a class that has no example. The test for
        // empty is needed because all_of accepts an empty list, and a blank line would then make
        // stoi throw.
        if (words.empty() || !std::ranges::all_of(words, [&](auto &word) { return examples.contains(word); }))
            continue;

        std::u32string text;
        for (const std::string &word : words)
            text += examples.at(word);
        const int directions = std::stoi(line.substr(line.find(';') + 1));
        // The number after the semicolon is a set of bits: 3 would run the unset and left-to-right
        // bases but not right-to-left.
        for (const auto &[bit, base] : {std::pair{1, KX_BIDI_UNSET}, {2, KX_BIDI_LTR}, {4, KX_BIDI_RTL}}) {
            if (!(directions & bit))
                continue;
            const std::vector<int> levels = levels_of(text, base);
            // An x means that no level is prescribed; testing for it first keeps it away from
            // stoi.
            for (size_t i = 0; i < text.size(); ++i)
                ASSERT_TRUE(expected[i] == "x" || std::stoi(expected[i]) == levels[i]) << line << ", base " << base;
            ++checked;
        }
    }
    // A file that cannot be opened yields no lines and would otherwise pass unnoticed.
    EXPECT_GT(checked, 100'000);
}

} // namespace
} // namespace kx::test
