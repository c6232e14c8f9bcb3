// The example programs, run as a user runs them: what they write, what they say and how they end.

#include "helpers/files.h"
#include "helpers/pdf_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace kx::test {
namespace {

using testing::HasSubstr, testing::Not, testing::StartsWith;

/// The examples are built into the folder of this program.
std::string program(const char *name)
{
    // The commands run in a temporary folder, so a path relative to the working directory would
    // not find the programs.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

/// Every program that is built beside the examples.
constexpr const char *programs[] = {
    "kx-convert",      "kx-clean",  "first-page", "kx-threads", "kx-hashes", "kx-script",
#ifndef _WIN32
    "kx-memory-sweep", "kx-stress",
#endif
};

// Counts line ends, so a last line without one is left out. A message that must be exactly one
// line therefore has to end in a newline too.
size_t lines_in(const std::string &text)
{
    return static_cast<size_t>(std::ranges::count(text, '\n'));
}

/// One folder with a sample of each kind of input serves all the tests, which only add files of their own names.
class ExampleHostsTest : public testing::Test {
protected:
    // Runs once before the first test. The sample files made here are inputs for all the tests, so
    // a test must not overwrite or remove them.
    static void SetUpTestSuite()
    {
        shared_folder.emplace();
        const auto made = shared_folder->run("python3 " KELVO_TESTS_DIR "/../examples/make_sample.py sample.pdf");
        ASSERT_EQ(made.status, 0) << made.output;
        write_file(*shared_folder / "dot.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'>"
                                               "<circle cx='10' cy='10' r='8' fill='teal'/></svg>");
    }

    static void TearDownTestSuite() { shared_folder.reset(); }

    // The arguments become part of a shell command, which is why tests can add redirections and
    // pipes to them, and why an empty argument has to be written as ''.
    CommandResult run(const char *name, const std::string &arguments) const
    {
        return folder.run(program(name) + " " + arguments);
    }

    static inline std::optional<TempFolder> shared_folder;
    // Bound anew for each test object, which is built after the suite's set-up has filled the
    // optional.
    const TempFolder &folder = *shared_folder;
};

TEST_F(ExampleHostsTest, ConvertWritesEachKindOfInputThroughTheWriterOfTheExtension)
{
    const auto png = run("kx-convert", "-O resolution=36 sample.pdf page-%d.png");
    ASSERT_EQ(png.status, 0) << png.output;
    EXPECT_EQ(folder.run("pngcheck -q page-1.png").status, 0);

    // An image is a page of one point per pixel, so at 72 dots per inch it comes back as it was.
    const auto image = run("kx-convert", "-O resolution=72 page-1.png again-%d.ppm");
    ASSERT_EQ(image.status, 0) << image.output;
    // The status of a pipeline is that of its last command, here cmp, so 0 means that both images
    // have the same bytes.
    EXPECT_EQ(folder.run("pngtopam page-1.png | cmp -s - again-1.ppm").status, 0);

    const auto drawing = run("kx-convert", "dot.svg dot.stext");
    ASSERT_EQ(drawing.status, 0) << drawing.output;
    // Asking xmllint for a count checks two things at once: the output is well-formed XML, and the
    // drawing became a single page.
    EXPECT_EQ(folder.run("xmllint --xpath 'count(//page)' dot.stext").output, "1\n");

    const auto pdf_again = run("kx-convert", "sample.pdf copy.pdf");
    ASSERT_EQ(pdf_again.status, 0) << pdf_again.output;
    EXPECT_EQ(folder.run("qpdf --check copy.pdf").status, 0);

    const auto text = run("kx-convert", "sample.pdf sample.txt 1");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_THAT(read_file(folder / "sample.txt"), HasSubstr("Kelvo"));
}

TEST_F(ExampleHostsTest, ConvertWritesTheTextOfAnnotationsWithThatOfThePage)
{
    PdfBuilder file;
    const std::string font = ref(file.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"));
    // The word "Stamp" exists only in the appearance stream of the annotation, so it reaches the
    // output only if annotations are run along with the page contents. The box is as large as the
    // annotation's rectangle, 80 by 20, so the text is not scaled.
    const int stamp = file.add_stream("/Subtype/Form/BBox[0 0 80 20]/Resources<</Font<</F " + font + ">>>>",
                                      "BT /F 10 Tf 2 5 Td (Stamp) Tj ET");
    file.add_page("BT /F 10 Tf 10 80 Td (Body) Tj ET",
                  "/Resources<</Font<</F " + font +
                      ">>>>/Annots[<</Type/Annot/Subtype/Stamp/Rect[10 10 90 30]/AP<</N " + ref(stamp) + ">>>>]");
    write_file(folder / "annotated.pdf", file.build());
    for (const char *output : {"annotated.txt", "annotated.html"}) {
        const auto result = run("kx-convert", std::string{"annotated.pdf "} + output);
        ASSERT_EQ(result.status, 0) << result.output;
        const std::string text = read_file(folder / output);
        EXPECT_THAT(text, HasSubstr("Body")) << output;
        EXPECT_THAT(text, HasSubstr("Stamp")) << output;
    }
}

TEST_F(ExampleHostsTest, ConvertSaysWhatWentWrongInOneLine)
{
    const struct {
        const char *arguments, *message;
    } cases[] = {
        {"missing.pdf out.png", "missing.pdf"},
        {"sample.pdf out.jpg", "unknown output document format: jpg"},
        {"sample.pdf no/such/folder/out.txt", "no/such/folder/out.txt"},
        {". out.png", "cannot open .: it is a folder"},
        // A page of 33,000 by 33,000 pixels is beyond a ceiling of a gigabyte.
        {"-m 1024 -O resolution=3000 sample.pdf big-%d.png 1", "bytes failed"},
        // A writer that fails says so once, and no more of what it leaves unfinished.
        {"sample.pdf full-%d.png 1", "cannot write file 'full-1.png': No space left on device"},
        {"sample.pdf full.cbz", "cannot write file 'full.cbz': No space left on device"},
        {"sample.pdf full.txt", "cannot write file 'full.txt': No space left on device"},
        {"sample.pdf full.ps", "cannot write file 'full.ps': No space left on device"},
    };
    // Writing to /dev/full fails for lack of space. Each link has the name that a case below
    // writes to; for "full-%d.png" that is "full-1.png", since the page number replaces the %d.
    for (const char *name : {"full-1.png", "full.cbz", "full.txt", "full.ps"})
        std::filesystem::create_symlink("/dev/full", folder / name);
    for (const auto &test : cases) {
        const auto result = run("kx-convert", test.arguments);
        // Status 1 stands for work that failed. Wrong arguments end with 2, as later tests check.
        EXPECT_EQ(result.status, 1) << test.arguments;
        EXPECT_THAT(result.output, HasSubstr(test.message));
        // A second line would mean that the same failure was reported again, for instance while an
        // unfinished writer was being dropped.
        EXPECT_EQ(lines_in(result.output), 1) << result.output;
    }
}

TEST_F(ExampleHostsTest, FirstPageDrawsALockedFileOnlyWithItsPassword)
{
    // For qpdf the user password comes first and the owner password second, so "secret" is the one
    // that opens the file.
    ASSERT_EQ(folder.run("qpdf --encrypt secret owner 256 -- sample.pdf locked.pdf").status, 0);
    const auto refused = run("first-page", "locked.pdf locked.png");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, HasSubstr("the document needs a password"));
    const auto wrong = run("first-page", "locked.pdf locked.png wrong");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_THAT(wrong.output, HasSubstr("wrong password for locked.pdf"));

    const auto drawn = run("first-page", "locked.pdf locked.png secret");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    EXPECT_EQ(folder.run("pngcheck -q locked.png").status, 0);
}

// While a program runs, other users of the machine can read its command line, so a password leaves it as soon as the
// program has taken it. Each program is held where it opens its input, a pipe that nothing writes to: asleep there, it
// has read its command line.
TEST_F(ExampleHostsTest, APasswordLeavesTheCommandLineOnceTaken)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the command line that a program was started with where it was";
#endif
    // Without /proc the loop below would have nothing to read, and the test could not tell a
    // hidden password from a missing command line.
    if (!std::filesystem::exists("/proc/self/cmdline"))
        GTEST_SKIP() << "no command lines to read in /proc";
    // The password comes as a value after its option, as a plain argument in last place, and
    // joined to its option without a space. Each form has to be wiped in its own way.
    const struct {
        const char *name, *arguments;
    } cases[] = {
        {"kx-convert", "-p hunter2 held.pdf held.txt"},
        {"kx-clean", "-O garbage -p hunter2 held.pdf cleaned.pdf"},
        {"first-page", "held.pdf held.png hunter2"},
        {"kx-memory-sweep", "-n 1 -phunter2 held.pdf"},
    };
    for (const auto &test : cases) {
        // The pipe is made afresh for each program, and the program's own output is thrown away,
        // so what is seen is just its command line. The script polls for the sleeping state up to
        // 3000 times, 0.01 seconds apart, or about 30 seconds. The zero bytes between arguments
        // are turned into spaces. The closing true hides the status of the killed program.
        const auto seen = folder.run("rm -f held.pdf; mkfifo held.pdf; " + program(test.name) + " " + test.arguments +
                                     R"sh( >/dev/null 2>&1 & pid=$!
            for wait in $(seq 3000); do
                [ "$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null)" = S ] && break
                sleep 0.01
            done
            tr '\0' ' ' </proc/$pid/cmdline
            kill $pid; wait $pid; true)sh");
        // Shows that a command line was read at all. Without this check an empty answer would pass
        // the next one.
        EXPECT_THAT(seen.output, HasSubstr(" held.pdf")) << test.name;
        EXPECT_THAT(seen.output, Not(HasSubstr("hunter2"))) << test.name;
    }
}

TEST_F(ExampleHostsTest, CleanRewritesAFileThatStillChecks)
{
    const auto cleaned = run("kx-clean", "-O garbage=4,compress sample.pdf small.pdf");
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(folder.run("qpdf --check small.pdf").status, 0);
    // An input that cannot be opened is a failure of the work, not of the arguments, hence 1 and
    // not 2.
    EXPECT_EQ(run("kx-clean", "missing.pdf out.pdf").status, 1);

    // A pipe has no position to ask for.
    const auto piped = run("kx-clean", "-O garbage=4 sample.pdf /dev/stdout | cat > piped.pdf");
    // Standard output goes through cat into the file, so anything seen here was written to
    // standard error. The status would be that of cat, so it is not checked; qpdf judges the file
    // instead.
    EXPECT_EQ(piped.output, "");
    EXPECT_EQ(folder.run("qpdf --check piped.pdf").status, 0);
}

TEST_F(ExampleHostsTest, EveryProgramShowsItsUsageForHelpAndNamesAWrongArgument)
{
    for (const char *name : programs) {
        for (const char *help : {"--help", "-h"}) {
            // Dropping standard error proves that the usage goes to standard output. The second
            // run drops standard output instead and expects nothing to be left.
            const auto shown = run(name, std::string{help} + " 2>/dev/null");
            EXPECT_EQ(shown.status, 0) << name << ' ' << help;
            EXPECT_THAT(shown.output, StartsWith(std::string{"usage: "} + name)) << help;
            EXPECT_EQ(run(name, std::string{help} + " >/dev/null").output, "") << name << ' ' << help;
        }
    }
    // A message may be just a part of what is printed. Most cases name files that do not exist,
    // such as a and b, because the arguments must be refused before any file is opened.
    const struct {
        const char *name, *arguments, *message;
    } cases[] = {
        {"kx-convert", "", "kx-convert: INPUT and OUTPUT are needed\n"},
        {"kx-convert", "-x a b", "kx-convert: unknown option '-x'\n"},
        {"kx-convert", "-p", "kx-convert: no value for '-p'\n"},
        {"kx-convert", "a b 1-x", "kx-convert: not a page list: '1-x'\n"},
        {"kx-convert", "-m 0 a b", "kx-convert: not a number of megabytes above 0: '0'\n"},
        {"kx-convert", "a b 1 extra", "kx-convert: one argument too many: 'extra'\n"},
        {"kx-clean", "only-one", "kx-clean: INPUT and OUTPUT are needed\n"},
        {"kx-clean", "-O garbage -x a b", "kx-clean: unknown option '-x'\n"},
        {"kx-clean", "-m 10 a b", "kx-clean: unknown option '-m'\n"},
        {"kx-clean", "a b 1-x", "kx-clean: not a page list: '1-x'\n"},
        {"kx-clean", "a b 1 extra", "kx-clean: one argument too many: 'extra'\n"},
        {"first-page", "a", "first-page: INPUT and OUTPUT are needed\n"},
        {"first-page", "a b c d", "first-page: one argument too many: 'd'\n"},
        {"kx-threads", "a b", "kx-threads: INPUT, OUTPUT and THREADS are needed\n"},
        {"kx-threads", "a b 65", "kx-threads: not a number of threads from 1 to 64: '65'\n"},
        {"kx-threads", "a b 2x", "kx-threads: not a number of threads from 1 to 64: '2x'\n"},
        {"kx-hashes", "", "kx-hashes: FILE is needed\n"},
        {"kx-hashes", "-q a", "kx-hashes: unknown option '-q'\n"},
        {"kx-hashes", "-r abc a", "kx-hashes: not a number that will do: 'abc'\n"},
        {"kx-hashes", "a b", "kx-hashes: one argument too many: 'b'\n"},
        {"kx-memory-sweep", "", "kx-memory-sweep: FILE is needed\n"},
        {"kx-memory-sweep", "-r 0 a", "kx-memory-sweep: not a number above 0: '0'\n"},
        {"kx-memory-sweep", "-q a", "invalid option -- 'q'\n"},
        {"kx-script", "", "kx-script: FILE is needed\n"},
    };
    for (const auto &test : cases) {
        // Only standard error is kept.
        const auto result = run(test.name, std::string{test.arguments} + " >/dev/null");
        EXPECT_EQ(result.status, 2) << test.name << ' ' << test.arguments;
        EXPECT_THAT(result.output, HasSubstr(test.message)) << test.name << ' ' << test.arguments;
        // The newline in front makes sure that the usage starts on a line of its own, after the
        // message.
        EXPECT_THAT(result.output, HasSubstr(std::string{"\nusage: "} + test.name)) << test.arguments;
    }
}

TEST_F(ExampleHostsTest, UnusableOptionsAndEmptyPageListsWriteNothing)
{
    // Each case writes to a name that starts with "out", which the check for leftover files relies
    // on. Some expect several warnings in a row, as all the options are looked at before the
    // program gives up.
    const struct {
        const char *name, *arguments, *message;
    } cases[] = {
        {"kx-clean", "-O incremental=1 sample.pdf out.pdf", "warning: option 'incremental' takes yes or no, not '1'\n"},
        {"kx-clean", "-O garbage=abc,bogus sample.pdf out.pdf",
         "warning: option 'garbage' takes yes, compact, deduplicate or a level from 0 to 4, not 'abc'\n"
         "warning: unknown option 'bogus'\n"
         "kx-clean: nothing written for the options 'garbage=abc,bogus'\n"},
        {"kx-clean", "-O linearise,compress=1 sample.pdf out.pdf", "warning: unknown option 'linearise'\n"},
        {"kx-clean", "sample.pdf out.pdf ''", "kx-clean: the page list is empty: ''\n"},
        {"kx-convert", "-O bogus=1,resolution=abc sample.pdf out-%d.png",
         "warning: unknown option 'bogus'\n"
         "warning: option 'resolution' takes a whole number, not 'abc'\n"
         "kx-convert: nothing written for the options 'bogus=1,resolution=abc'\n"},
        {"kx-convert", "-O preserve-images=1 sample.pdf out.txt", "option 'preserve-images' takes yes or no"},
        {"kx-convert", "sample.pdf out-%d.png ''", "kx-convert: the page list is empty: ''\n"},
    };
    for (const auto &test : cases) {
        const auto result = run(test.name, test.arguments);
        EXPECT_EQ(result.status, 2) << test.arguments;
        EXPECT_THAT(result.output, HasSubstr(test.message)) << test.arguments;
        // The folder is shared, so a file starting with "out" that another test left behind would
        // fail this check. Tests that succeed in writing must use other names.
        EXPECT_EQ(folder.run("ls | grep ^out").output, "") << test.arguments;
    }

    // A file cleaned over itself with a page list left empty is left as it was.
    ASSERT_EQ(folder.run("cp sample.pdf same.pdf").status, 0);
    // Input and output are the same file here, so opening the output before checking the page list
    // would already destroy the input.
    EXPECT_EQ(run("kx-clean", "same.pdf same.pdf ''").status, 2);
    EXPECT_EQ(folder.run("cmp sample.pdf same.pdf").status, 0);
}

TEST_F(ExampleHostsTest, PagesPastTheLastAreNamedAndTakenAsTheLast)
{
    // The sample has one page, so 9 is taken as 1. That earns a warning, but the run still counts
    // as a success.
    const auto cleaned = run("kx-clean", "sample.pdf last.pdf 9");
    EXPECT_EQ(cleaned.status, 0);
    EXPECT_EQ(cleaned.output, "warning: page 9 is past the last page, 1\n");
    EXPECT_EQ(folder.run("qpdf --show-npages last.pdf").output, "1\n");

    // In "3-N" the N is the last page. With one page, 3 becomes 1 and the range shrinks to 1-1, so
    // page 1 is written twice. The names last-1 and last-2 show that %d counts the pages written,
    // not their numbers in the input.
    const auto converted = run("kx-convert", "sample.pdf last-%d.png 1,3-N");
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.output, "warning: page 3 is past the last page, 1\n");
    EXPECT_EQ(folder.run("ls last-*.png").output, "last-1.png\nlast-2.png\n");
}

#ifndef _WIN32
TEST_F(ExampleHostsTest, StressTakesAListCutShortThatFailsAsTheWholeListDoes)
{
    // Too large for any pixmap, so that every way of drawing it fails alike, shared lists cut short included.
    PdfBuilder file;
    // The side is 2147483647, the largest 32-bit signed integer.
    file.media_box = "[0 0 2147483647 2147483647]";
    file.add_page("0 0 m 10 10 l S");
    write_file(folder / "huge.pdf", file.build());

    const auto stressed = run("kx-stress", "-t 8 -s 4 -m 65536 -x mixed huge.pdf");
    // Pages that fail to draw are expected here, so success means that the failures agreed with
    // each other, not that anything was drawn.
    EXPECT_EQ(stressed.status, 0) << stressed.output;
    EXPECT_THAT(stressed.output, HasSubstr(" aborted, "));
    // The space before the 0 matters: without it, a count such as 10 would match as well.
    EXPECT_THAT(stressed.output, HasSubstr(" 0 faulty\n"));
}
#endif

} // namespace
} // namespace kx::test
