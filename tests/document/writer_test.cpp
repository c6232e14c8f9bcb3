/*
 * Tests document writers for each output format through the same calls: make a writer for a file
 * name, begin and end pages, then close it. The fixture's helpers wrap these steps, and the tests
 * read the files back from a temporary folder or hand them to outside tools such as qpdf, xmllint
 * and Python. Other tests cover how option strings are parsed and reported, and what a writer does
 * after misuse or a failed allocation. Closing is what completes the output; dropping a writer
 * without it gives a warning, unless an error of its own came last.
 */
#include "document/drawing.h"
#include "helpers/files.h"
#include "kelvo/draw.h"

#include <algorithm>

namespace kx::test {
namespace {

using testing::EndsWith, testing::StartsWith;

class WriterTest : public DrawingTest {
protected:
    // The extension of the name selects the format, as no format is passed.
    Ref<kx_document_writer> writer_for(std::string_view name, const char *options = nullptr)
    {
        return own(kx_new_document_writer(ctx, (folder / name).c_str(), nullptr, options));
    }

    // Each page holds the word "page" near its left edge; the page is ended here, so the writer is
    // ready for the next one unless an error is thrown.
    void write_page(kx_document_writer *writer, kx_rect mediabox = page_box)
    {
        show(kx_begin_page(ctx, writer, mediabox), 10, 50, "page");
        kx_end_page(ctx, writer);
    }

    void write_two_pages(std::string_view name, const char *options = nullptr)
    {
        const auto writer = writer_for(name, options);
        write_page(writer.get());
        write_page(writer.get());
        kx_close_document_writer(ctx, writer.get());
        // A second close must do nothing, neither fail nor write the ending of the file again.
        kx_close_document_writer(ctx, writer.get());
    }

    // GoogleTest builds a new fixture for every test, so each test has its own folder object.
    const TempFolder folder;
};

// An item without '=' has the value yes, and the first of two equal keys wins. Only the first '='
// separates, so 'name=a=b' gives a=b. A prefix of a key or a value elsewhere in the list is not a
// match.
TEST_F(WriterTest, FindsOptionsByTheirWholeKey)
{
    const struct {
        const char *options, *key, *value;
    } cases[] = {
        {"resolution=300,alpha", "alpha", "yes"},
        {"resolution=300,alpha", "res", nullptr},
        {",x=1,,y", "y", "yes"},
        {"name=a=b,name=c", "name", "a=b"},
        {"a=,b", "a", ""},
        {"a=b", "b", nullptr},
        {nullptr, "a", nullptr},
    };
    for (const auto &test : cases) {
        const char *value = nullptr;
        // Asserted and not merely expected, because the next line reads the value that was found.
        ASSERT_EQ(kx_has_option(ctx, test.options, test.key, &value), test.value != nullptr) << test.key;
        EXPECT_TRUE(!test.value || kx_option_eq(value, test.value)) << test.key;
    }
    // A value runs on into the rest of the option string, so the comparison must end at the comma
    // and yet cover the whole value: fla is not flate.
    EXPECT_FALSE(kx_option_eq("flate,strip-height=16", "fla"));
}

// What counts as unknown depends on the format: resolution is taken by a png writer but not by an
// svg one.
TEST_F(WriterTest, NamesOptionItemsThatItsFormatDoesNotTake)
{
    const struct {
        const char *name, *options, *warnings;
    } cases[] = {
        {"a.png", "resolution=150,alpha,,x-resolution=-3,", ""},
        {"a.png", "bogus=1,resolution=abc",
         "warning: unknown option 'bogus'\nwarning: option 'resolution' takes a whole number, not 'abc'\n"},
        {"a.png", "alpha=1,width=12px",
         "warning: option 'alpha' takes yes or no, not '1'\n"
         "warning: option 'width' takes a whole number, not '12px'\n"},
        {"a.pcl", "preset=lj,mode2=yes,resolution=72", ""},
        {"a.pcl", "spacing=two", "warning: option 'spacing' takes a whole number, not 'two'\n"},
        {"a.pclm", "strip-height=16,compression=flate,linearize", "warning: unknown option 'linearize'\n"},
        {"a.svg", "text=path,no-reuse-images,resolution=72", "warning: unknown option 'resolution'\n"},
        {"a.svg", "text=glyphs", "warning: option 'text' takes text or path, not 'glyphs'\n"},
        {"a.txt", "preserve-images,alpha", "warning: unknown option 'alpha'\n"},
        {"a.pdf", "garbage=5,linearise,compress=no",
         "warning: option 'garbage' takes yes, compact, deduplicate or a level from 0 to 4, not '5'\n"
         "warning: unknown option 'linearise'\n"},
    };
    for (const auto &test : cases) {
        int count = -1;
        EXPECT_EQ(messages_of([&] { count = kx_check_document_writer_options(ctx, test.name, nullptr, test.options); }),
                  test.warnings)
            << test.name << ' ' << test.options;
        // Every warning is one line, so the count returned must equal the number of line ends.
        EXPECT_EQ(count, std::ranges::count(std::string_view{test.warnings}, '\n')) << test.options;
        // The writer says the same, and goes on.
        EXPECT_EQ(messages_of([&] { kx_close_document_writer(ctx, writer_for(test.name, test.options).get()); }),
                  test.warnings)
            << test.name << ' ' << test.options;
    }
    EXPECT_EQ(error_of([&] { kx_check_document_writer_options(ctx, "a.jpg", nullptr, ""); }),
              "unknown output document format: jpg");

    // A host that reads draw options alone hears of every item that is not one, and gets what the items set.
    kx_draw_options options;
    EXPECT_EQ(messages_of([&] { kx_parse_draw_options(ctx, &options, "mode2=yes,resolution=x,width=30"); }),
              "warning: unknown option 'mode2'\nwarning: option 'resolution' takes a whole number, not 'x'\n");
    // The unreadable resolution leaves the default of 96 in place, while the width after it is
    // still set.
    EXPECT_EQ(options.x_resolution, 96);
    EXPECT_EQ(options.width, 30);
}

TEST_F(WriterTest, TextFormatsFrameTheirPagesOnce)
{
    // The upper-case HTML shows that extensions are matched without regard to case.
    for (const char *name : {"a.txt", "a.HTML", "a.xhtml", "a.stext"})
        write_two_pages(name);
    EXPECT_EQ(read_file(folder / "a.txt"), "page\n\npage\n\n");
    EXPECT_THAT(read_file(folder / "a.HTML"),
                AllOf(StartsWith("<!DOCTYPE html>"), EndsWith("</div>\n</body>\n</html>\n")));
    EXPECT_EQ(xml_complaints(read_file(folder / "a.xhtml")), "");
    // Four letters on each of two pages make 8 characters.
    EXPECT_EQ(folder.run("xmllint --xpath 'count(/document/page//char)' a.stext").output, "8\n");

    fail_each_allocation([&] { write_two_pages("a.html"); });
}

// At 36 dots per inch a point is half a pixel, so the 100 by 50 pixels in the headers come from a
// page of 200 by 100 points.
TEST_F(WriterTest, RasterFormatsWriteAFileForEachPage)
{
    const std::pair<const char *, const char *> cases[] = {
        {"PNG", "\x89PNG"},
        {"pnm", "P6\n100 50\n"},
        {"pgm", "P5\n100 50\n"},
        {"ppm", "P6\n100 50\n"},
        {"pbm", "P4\n100 50\n"},
        {"pam", "P7\nWIDTH 100\nHEIGHT 50\nDEPTH 3\n"},
        {"pkm", "P7\nWIDTH 100\nHEIGHT 50\nDEPTH 4\n"},
    };
    for (const auto &[extension, start] : cases) {
        write_two_pages(std::string{"p%02d."} + extension, "resolution=36");
        // Reading the second file also proves that the page number was padded to two digits.
        EXPECT_THAT(read_file(folder / "p02." + extension), StartsWith(start));
    }
}

// The start of the file shows the format's header, and the later text shows that a second page or
// the ending was written to the same file.
TEST_F(WriterTest, PrintFormatsPutAllPagesInOneFile)
{
    const struct {
        const char *name, *options, *start, *later;
    } cases[] = {
        {"a.ps", "width=20", "%!PS-Adobe-3.0\n", "%%Page: 2 2\n"},
        {"a.pclm", "width=20,compression=flate", "%PDF-1.4\n%PCLm-1.0\n", "/Count 2\n"},
        {"a.pwg", "width=20,colorspace=mono", "RaS2", ""},
        {"a.pcl", "width=20", "\033E", "\033*rC\033E"},
        {"b.pcl", "width=20,colorspace=mono,preset=lj4pl", "\033%-12345X@PJL", "\f\033%-12345X@PJL"},
    };
    for (const auto &test : cases) {
        // The last run decides what is checked below, so failed attempts must not spoil a later
        // complete one.
        fail_each_allocation([&] { write_two_pages(test.name, test.options); });
        EXPECT_THAT(read_file(folder / test.name), AllOf(StartsWith(test.start), HasSubstr(test.later)));
    }
    // PCLm is a restricted form of PDF, so a PDF checker can judge its structure.
    EXPECT_EQ(folder.run("qpdf --check a.pclm").status, 0);
}

// Python prints 0 for an entry stored without compression, which suits PNG data that is compressed
// already. Bytes 1 to 3 of a PNG file spell its name; byte 0 is not text. The padded names keep
// the pages in order when sorted.
TEST_F(WriterTest, CbzIsAZipOfStoredPngFiles)
{
    write_two_pages("a.cbz", "width=20");
    const auto listing = folder.run_python(R"(
import zipfile
with zipfile.ZipFile("a.cbz") as z:
    for entry in z.infolist():
        print(entry.filename, entry.compress_type, z.read(entry)[1:4].decode())
)");
    EXPECT_EQ(listing.output, "p0001.png 0 PNG\np0002.png 0 PNG\n");
    fail_each_allocation([&] { write_two_pages("a.cbz", "width=20"); });
}

TEST_F(WriterTest, ReportsMisuseAndBadRequests)
{
    EXPECT_EQ(error_of([&] { kx_new_document_writer(ctx, "doc", nullptr, nullptr); }), "cannot detect document format");
    EXPECT_EQ(error_of([&] { const auto w = writer_for("a.JPG"); }), "unknown output document format: JPG");
    // The folder "no" does not exist, so the file cannot be opened. The error itself is discarded,
    // as only the messages matter: a writer that was never completed must not be reported as
    // unclosed.
    EXPECT_THAT(messages_of([&] { static_cast<void>(attempt(ctx, [&] { const auto w = writer_for("no/a.txt"); })); }),
                AllOf(HasSubstr("cannot open file"), Not(HasSubstr("unclosed"))));

    auto writer = writer_for("a.txt");
    EXPECT_EQ(error_of([&] { kx_end_page(ctx, writer.get()); }), "cannot end a page when none is open");
    // This page is left open on purpose, so that the next attempt to begin one fails.
    show(kx_begin_page(ctx, writer.get(), page_box), 0, 0, "lost");
    EXPECT_EQ(error_of([&] { write_page(writer.get()); }), "cannot begin a page while another is open");
    // Dropping the writer here, with a page open and no close, must produce the warning.
    EXPECT_THAT(messages_of([&] { writer.reset(); }), HasSubstr("dropping unclosed document writer"));
}

// The rejected page must not count as open, or beginning the next one would fail.
TEST_F(WriterTest, CarriesOnAfterAPageThatCouldNotBeWritten)
{
    const auto writer = writer_for("a.cbz");
    EXPECT_EQ(error_of([&] { write_page(writer.get(), kx_empty_rect); }), "cannot write an empty page to cbz");
    write_page(writer.get());
    kx_close_document_writer(ctx, writer.get());
}

// The warning about a missing close is for callers who forgot it. After an error from the writer
// itself the caller already knows, but a later successful page makes the writer usable again and
// the close expected.
TEST_F(WriterTest, AWriterDroppedRightAfterItsOwnErrorSaysNothingMore)
{
    // Writers of one file each, which their close would finish. The failed page is their last call, or a page follows.
    for (const char *name : {"a.cbz", "a.txt", "a.ps"}) {
        for (const bool page_after : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (page_after ? ", then a page" : ""));
            std::string error;
            // The writer is dropped at the end of this lambda, so whatever it says then is still
            // among the collected messages.
            const std::string messages = messages_of([&] {
                const auto writer = writer_for(name);
                write_page(writer.get());
                // The next allocation fails, which makes beginning the second page fail. Failing
                // has to stop before the optional page, which must succeed.
                allocator.fail_after(0);
                error = error_of([&] { kx_begin_page(ctx, writer.get(), page_box); });
                static_cast<void>(allocator.stop_failing());
                if (page_after)
                    write_page(writer.get());
            });
            EXPECT_NE(error, "");
            if (page_after)
                EXPECT_THAT(messages, HasSubstr("dropping unclosed document writer"));
            else
                EXPECT_THAT(messages, Not(HasSubstr("unclosed")));
            // Without a close no file may remain under the final name, whether or not a page
            // followed the error.
            EXPECT_FALSE(std::filesystem::exists(folder / name));
        }
    }
}

} // namespace
} // namespace kx::test
