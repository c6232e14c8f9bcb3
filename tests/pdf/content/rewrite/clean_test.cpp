/*
 * Rewrites the contents of pages and annotations and checks that the pictures stay the same, that
 * unneeded resources go, and that a stream which cannot be rewritten whole is kept. A test opens a
 * page through open_page or open_sample, changes it with clean or remove, and then looks at
 * pixels, contents or resources, all of which read the shared doc and page. Since rewriting
 * changes the open document, tests that compare several ways of rewriting open the page again for
 * each.
 */
#include "document/refs.h"
#include "graphics/refs.h"
#include "helpers/strings.h"
#include "pdf/content/rewrite/sample_resources.h"
#include "runtime/buffer.h"

#include <algorithm>

namespace kx::test {
namespace {

// The resource names are those that add_sample_resources defines. A new sample must leave a mark
// on the page, because PagesDrawAsBefore refuses one that looks like the blank page.
const char *const sample_contents[] = {
    "/Palette cs 2 sc 0 0 50 50 re f/Palette cs 50 0 50 50 re f/Cal cs .2 .5 .7 sc 0 50 50 50 re f",
    "20 0 0 20 0 0 cm 0 w 1 1 3 3 re S",
    "BT/H 20 Tf 5 70 Td q/A#20#2fB 30 Tf(ab)Tj Q 20 TL(cd)'/Boxes 9 Tf 1 2(aa)\" ET",
    "/Wide gs 5 5 m 90 5 l S BT 5 50 Td(gs)Tj ET 1 w 5 20 m 90 20 l S",
    "/Tinted cs 1 0 0/Tile scn 0 0 50 99 re f/Pattern cs/Fade scn 50 0 50 99 re f",
    "/OC/Hidden BDC 0 0 99 99 re f EMC 0 0 9 9 re f",
    "9 w 1 J 9 Tc 50 Tz/H 20 Tf/Plain Do",
    "/Outer Do",
    "/Masked gs 0 0 99 99 re f",
    "90 0 0 90 5 5 cm BI/W 2/H 2/BPC 8/CS/Palette/F[/AHx/RL]ID 030001020180> EI",
};

class CleanTest : public PdfTest {
protected:
    // Replaces the document and page of an earlier call, so one test can go through many files.
    void open_page(const PdfBuilder &file)
    {
        doc = open(file);
        page = own(pdf_load_page(ctx, doc.get(), 0));
    }

    void open_sample(std::string_view content)
    {
        PdfBuilder file;
        file.add_page(content, add_sample_resources(file));
        open_page(file);
    }

    /// Draws with nothing left over from before.
    std::string pixels()
    {
        kx_empty_store(ctx);
        const auto pixmap =
            own(kx_new_pixmap_from_page_contents(ctx, page.get(), kx_identity, kx_device_rgb(ctx), false));
        // Takes the whole sample memory, stride times height bytes, and copies it into the string
        // before the pixmap is dropped on return.
        return {reinterpret_cast<const char *>(pixmap->samples), static_cast<size_t>(pixmap->stride) * pixmap->h};
    }

    void clean(bool sanitize, kx_progress *progress = nullptr)
    {
        // One flag sets both of the last two arguments, so pages are cleaned with both off or both
        // on.
        pdf_clean_page_contents(ctx, doc.get(), page.get(), progress, nullptr, nullptr, sanitize, sanitize);
    }

    void remove(std::string characters)
    {
        // The string is handed over by address and read by remove_listed for each character it is
        // asked about; as a by-value parameter it lives until the call returns.
        pdf_filter_page_contents(ctx, doc.get(), page.get(), nullptr, nullptr, remove_listed, nullptr, &characters,
                                 true, false);
    }

    // Goes by object number, so Contents has to be a reference to one stream. The arrays of
    // damaged streams further down are read by stored instead.
    std::string contents() { return data_of(doc.get(), pdf_to_num(ctx, pdf_page_contents(ctx, page.get()))); }
    std::string resources() { return print(pdf_page_resources(ctx, page.get())); }

    Ref<pdf_document> doc;
    Ref<pdf_page> page;
};

TEST_F(CleanTest, PagesDrawAsBefore)
{
    open_sample("");
    // A sample that drew nothing would match itself however badly it was rewritten, so each one is
    // first compared with an empty page.
    const std::string blank = pixels();
    for (const char *content : sample_contents) {
        for (const bool sanitize : {false, true}) {
            // Opened again for each mode, as the former pass has already rewritten the page.
            open_sample(content);
            const std::string before = pixels();
            EXPECT_TRUE(before != blank) << content;
            EXPECT_THAT(messages_of([&] { clean(sanitize); }), Not(HasSubstr("cannot"))) << content;
            EXPECT_TRUE(pixels() == before) << content << " became " << contents();
        }
    }
}

TEST_F(CleanTest, DeeplySavedStatesArePassedOnAsTheyAre)
{
    constexpr int deep = 4100;
    // Each pair is the nested content and a flat one that looks the same. In the second, the small
    // squares are red like the large one that covers them, so the flat form leaves them out. The
    // innermost colour change must be undone by its Q.
    const std::pair<std::string, std::string> cases[] = {
        {repeated("q ", deep) + "q 1 0 0 rg Q 0 0 50 50 re f", "0 0 50 50 re f"},
        {"1 0 0 rg " + repeated("q 1 0 0 rg 0 0 1 1 re f ", deep) + "q 0 1 0 rg Q 0 0 50 50 re f",
         "1 0 0 rg 0 0 50 50 re f"},
    };
    for (const auto &[content, plain] : cases) {
        open_sample(plain);
        const std::string expected = pixels();
        for (const bool sanitize : {false, true}) {
            open_sample(content);
            ASSERT_TRUE(pixels() == expected) << plain;
            EXPECT_EQ(messages_of([&] { clean(sanitize); }), "");
            EXPECT_TRUE(pixels() == expected) << plain;
            if (!sanitize) {
                // The content has 4101 q but a single Q. The rewritten stream closes the 4100
                // levels left open as well, which makes 4101. Sanitizing may drop pairs that are
                // not needed, so no count is expected there.
                EXPECT_EQ(std::ranges::count(contents(), 'Q'), deep + 1) << plain;
            }
        }
    }
}

TEST_F(CleanTest, KeptCharactersDoNotMove)
{
    // Scaling, character spacing and word spacing all differ from their defaults, so a gap worked
    // out from the glyph width alone would shift the characters after it.
    const std::string state = "BT/H 10 Tf 80 Tz 2 Tc 5 Tw 5 50 Td";
    // Mode 3 draws nothing but still advances, so this page shows where the kept characters must
    // stand after the others have been removed.
    open_sample(state + "(a)Tj 3 Tr(x y)Tj 0 Tr[(b)-200]TJ 3 Tr(x)Tj 0 Tr(c)Tj ET");
    const std::string expected = pixels();
    open_sample(state + "(ax y)Tj[(b)-200(xc)]TJ ET");
    remove("x y");
    EXPECT_TRUE(pixels() == expected) << contents();
}

TEST_F(CleanTest, SanitizingKeepsOnlyTheResourcesThatAreNeeded)
{
    PdfBuilder file;
    // The operand comes from the first stream and its operator from the second, so the content
    // works only if the parts are joined before they are rewritten.
    const int first = file.add_stream("/Filter/ASCIIHexDecode", "2F55736564>");
    const int second = file.add_stream("", " gs");
    const int leaf = file.add_page();
    file.set(leaf, "<</Type/Page/Parent 2 0 R/Contents[" + ref(first) + " " + ref(second) +
                       "]/Resources<</ProcSet[/PDF]"
                       "/ExtGState<</Used<<>>/Unused<<>>>>/ColorSpace<</DefaultGray/DeviceGray>>>>>>");
    open_page(file);

    clean(false);
    EXPECT_EQ(contents(), "/Used gs\n");
    EXPECT_THAT(resources(), HasSubstr("Unused"));

    std::string seen;
    // Without a capture the lambda converts to a plain function pointer, so the text travels out
    // through arg.
    const auto done = [](kx_context *context, kx_buffer *text, pdf_obj *, void *arg) {
        *static_cast<std::string *>(arg) = kx_string_from_buffer(context, text);
    };
    pdf_clean_page_contents(ctx, doc.get(), page.get(), nullptr, done, &seen, true, false);
    EXPECT_EQ(seen, "q\n/Used gs\nQ\n");
    // DefaultGray stays although no operator names it, since it changes what DeviceGray means;
    // only the entry Unused goes.
    EXPECT_EQ(resources(), "<</ExtGState<</Used<<>>>>/ColorSpace<</DefaultGray/DeviceGray>>/ProcSet[/PDF]>>");
}

TEST_F(CleanTest, StreamThatCannotBeRewrittenWholeIsLeftAlone)
{
    const std::string content = "BI/W 1/H 1/BPC 8/CS/Cal ID abc EI/Ramp sh";
    open_sample(content);
    const std::string all = resources();
    // Cleaning warns and keeps the page, while filtering the same stream below raises an error.
    // Neither may touch the contents or the resources.
    EXPECT_THAT(messages_of([&] { clean(true); }), HasSubstr("leaving it as it is"));
    EXPECT_THAT(error_of([&] { remove("x"); }), HasSubstr("cannot filter"));
    EXPECT_EQ(contents(), content);
    EXPECT_EQ(resources(), all);

    open_sample("n");
    // The abort flag is set before the start. A rewrite that is broken off would lose the rest of
    // the stream, so the page keeps what it had.
    kx_progress aborted{.abort = 1};
    EXPECT_THAT(messages_of([&] { clean(false, &aborted); }), HasSubstr("leaving it as it is"));
    EXPECT_EQ(contents(), "n");

    // Streams that cannot be opened, or are cut short by damage, keep the data that cannot be read as well.
    PdfBuilder file;
    const std::string unusable = "/Filter/FlateDecode/DecodeParms<</Predictor 10/Colors 536870913>>";
    const int parts[] = {file.add_stream(unusable, "x"),
                         file.add_stream("/Filter/ASCIIHexDecode", "3020302035203520726520 zz"),
                         file.add_stream("", "0 0 5 5 re S")};
    // Reads the parts without decoding them, because decoding is what fails, and includes the
    // Contents entry so that a swapped reference would show too.
    const auto stored = [&] {
        std::string text = print(pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)));
        for (const int part : parts)
            text += " " + std::string{text_of(own(pdf_load_raw_stream_number(ctx, doc.get(), part)).get())};
        return text;
    };
    for (const std::string &entry : {ref(parts[0]), "[" + ref(parts[0]) + " " + ref(parts[2]) + "]",
                                     "[" + ref(parts[1]) + " " + ref(parts[2]) + "]"}) {
        PdfBuilder copy = file;
        copy.add_page_with_contents(entry);
        open_page(copy);
        const std::string before = stored();
        EXPECT_THAT(messages_of([&] { clean(true); }), HasSubstr("leaving it as it is")) << entry;
        EXPECT_EQ(stored(), before) << entry;
    }
}

TEST_F(CleanTest, PageWithoutContentsGetsAnEmptyStream)
{
    PdfBuilder file;
    file.set(file.add_page(), "<</Type/Page/Parent 2 0 R>>");
    open_page(file);
    clean(true);
    EXPECT_EQ(contents(), "");
}

TEST_F(CleanTest, EveryAppearanceIsFilteredWithThePagesResourcesAtNeed)
{
    // The appearances have no resources of their own, so their fonts are looked up in the page's.
    // N is a stream and D a dictionary of states; one call has to reach both.
    PdfBuilder file;
    const int normal = file.add_stream("/Subtype/Form", "/C 9 Tf(ax)Tj");
    const int checked = file.add_stream("/Subtype/Form", "/H 9 Tf(b)Tj");
    file.add_page("", add_sample_resources(file) + "/Annots[<</Subtype/Stamp/AP<</N " + ref(normal) + "/D<</On " +
                          ref(checked) + ">>>>>>]");
    open_page(file);

    std::string removed = "x";
    pdf_filter_annot_contents(ctx, doc.get(), pdf_first_annot(ctx, page.get()), nullptr, nullptr, remove_listed,
                              nullptr, &removed, false, false);
    // The removed x is 600 units wide in Courier, and a negative number in TJ moves forward, hence
    // -600.
    EXPECT_EQ(data_of(doc.get(), normal), "q\n/C 9 Tf\n(a) Tj\n[-600] TJ\nQ\n");
    EXPECT_EQ(data_of(doc.get(), checked), "q\n/H 9 Tf\n(b) Tj\nQ\n");
    EXPECT_TRUE(pdf_dict_getp(ctx, parse(ref(checked), doc.get()).get(), "Resources/Font/H"));
}

TEST_F(CleanTest, RunningOutOfMemoryLeaksNothing)
{
    fail_each_allocation([&] {
        // Leaves a saved state and marked content open, so running out of memory is also tried
        // while there are levels to close.
        open_sample("/Tinted cs 1 0 0/Tile scn q/Boxes 9 Tf[(aa)]TJ Q/Outer Do/OC/Hidden BDC");
        remove("a");
    });
}

} // namespace
} // namespace kx::test
