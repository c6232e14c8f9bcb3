// Runs the tables in cases/. A line there is `script  ==>  result`; in a script, a return sign stands for a line break.
#include "script/interpreter.h"

#include <fstream>

namespace kx::test {
namespace {

// What the cases use to show several values, holes, and the sign of zero in one line.
constexpr const char *prelude = R"(
    function show(x) {
        if (x === 0 && 1 / x < 0) return "-0";
        if (typeof x == "string") return "'" + x + "'";
        if (!Array.isArray(x)) return String(x);
        var text = "";
        for (var i = 0; i < x.length; i++) text += (i ? " " : "") + (i in x ? show(x[i]) : "_");
        return "[" + text + "]";
    }
    function error(action) { try { action(); } catch (e) { return e.message; } }
)";

// Goes on behind the inserted text, so a replacement is not searched again. `from` must not be
// empty, as that would match without end.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != text.npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

void run_table(const std::string &name, int flags)
{
    const std::string path = KELVO_TESTS_DIR "/script/cases/" + name + ".txt";
    std::ifstream file{path};
    // Without this a missing table would pass with no case run.
    ASSERT_TRUE(file) << path;

    const std::string return_sign = "\xE2\x8F\x8E";
    const std::string arrow = "  ==>  ";
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first arrow, with its two spaces on either side. A line without one ends
        // the table, while a wrong result below lets the next lines run.
        const size_t split = line.find(arrow);
        ASSERT_NE(split, line.npos) << path << ':' << number;

        // A fresh interpreter for each line keeps the globals of one script from reaching the
        // next, so the prelude has to run again too.
        Interpreter run{flags};
        run(prelude);
        const std::string result = run(replaced(line.substr(0, split), return_sign, "\n"));
        EXPECT_EQ(replaced(result, "\n", return_sign), line.substr(split + arrow.size())) << path << ':' << number;
    }
}

class Cases : public testing::TestWithParam<const char *> {};

TEST_P(Cases, GiveTheirResults)
{
    run_table(GetParam(), 0);
}

// Runs the same tables with eager collection, so a value still in use that the collector fails to
// see shows up as a wrong result or a crash.
TEST_P(Cases, GiveTheirResultsWithACollectionBeforeEveryInstruction)
{
    run_table(GetParam(), SCR_CREATE_COLLECT_EAGERLY);
}

// Each value names both the table's file and the test, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Script, Cases,
                         testing::Values("syntax", "operators", "control", "functions", "objects", "arrays", "strings",
                                         "regexps", "numbers", "dates", "json"),
                         [](const auto &info) { return std::string{info.param}; });

} // namespace
} // namespace kx::test
