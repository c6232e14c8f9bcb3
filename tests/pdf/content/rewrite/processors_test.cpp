/*
 * Feeds page content to the processor that writes operators out as text, either directly or
 * through the filter, and compares the result as one line. The fixture's fields choose the variant
 * and must be set before written or filtered is called. Line feeds become semicolons, which keeps
 * the expected strings short but also changes a line feed within image data.
 */
#include "document/refs.h"
#include "pdf/content/rewrite/sample_resources.h"

#include <algorithm>

namespace kx::test {
namespace {

class RewriteTest : public PdfTest {
protected:
    /// Content after the output processor, with a semicolon for each line feed.
    std::string written(std::string_view content, bool is_filtered = false)
    {
        PdfBuilder file;
        file.add_page(content, add_sample_resources(file));
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        pdf_obj *resources = pdf_page_resources(ctx, page.get());

        const auto text = buffer_of("");
        const auto used = parse("<<>>", doc.get());
        const auto output = own(pdf_new_buffer_processor(ctx, text.get(), ahx));
        // The filter is always built but takes part only when it is the one given to
        // pdf_process_contents below; it then passes its operators on to output. With an empty
        // removed string it gets no text filter at all.
        const auto filter =
            own(pdf_new_filter_processor_full(ctx, doc.get(), output.get(), resources, used.get(),
                                              removed.empty() ? nullptr : remove_listed, after_text, &removed));
        pdf_process_contents(ctx, is_filtered ? filter.get() : output.get(), doc.get(), resources,
                             pdf_page_contents(ctx, page.get()), nullptr);
        // Closed before the text is read, so anything written on closing is part of the result.
        pdf_close_processor(ctx, output.get());

        std::string lines = kx_string_from_buffer(ctx, text.get());
        std::ranges::replace(lines, '\n', ';');
        return lines;
    }

    std::string filtered(std::string_view content) { return written(content, true); }

    bool ahx = false;
    std::string removed;
    pdf_after_text_fn *after_text = nullptr;
};

TEST_F(RewriteTest, EveryOperatorIsWrittenAsItWasRead)
{
    // Serves as the expected text and, with spaces for the semicolons, as the input. It therefore
    // has to be in the writer's own form already, such as .5 without a leading zero, and no
    // operand may contain a semicolon.
    const std::string lines =
        "1 2 d0;1 2 3 4 5 6 d1;q;.5 w;1 j;2 J;-3 M;[1 2] 3 d;/Perceptual ri;4 i;/Wide gs;1 0 0 1 .25 1000000 cm;"
        "1 2 m;3 4 l;1 2 3 4 5 6 c;1 2 3 4 v;1 2 3 4 y;h;1 2 3 4 re;W;W*;S;s;F;f;f*;B;B*;b;b*;n;"
        "BT;1 Tc;2 Tw;3 Tz;4 TL;/A#20#2FB 5 Tf;6 Tr;7 Ts;1 2 Td;1 2 TD;1 2 3 4 5 6 Tm;T*;"
        "[(a)-5(b)] TJ;(a\\(\\\\) Tj;() Tj;<610a> ';1 2 (b) \";ET;"
        "/Palette CS;2 SCN;/Tinted cs;1 0 0 /Tile scn;/Fade SCN;1 G;0 g;1 2 3 RG;1 2 3 rg;1 2 3 4 K;1 2 3 4 k;"
        "/Ramp sh;/Plain Do;/A MP;/B <</C 1>> DP;/D BMC;/OC /Hidden BDC;EMC;BX;EX;Q;";
    std::string content = lines;
    std::ranges::replace(content, ';', ' ');
    EXPECT_EQ(written(content), lines);
}

TEST_F(RewriteTest, InlineImagesKeepTheirDataAndAllThatDescribesIt)
{
    // The palette's name is replaced by its full definition, and the default range for 8-bit
    // indices, 0 to 255, is written out.
    EXPECT_EQ(written("BI/W 2/H 1/BPC 8/CS/Palette/I true ID \1\2 EI"),
              "BI;/W 2;/H 1;/BPC 8;/CS[/I/RGB 2<0000ff00ff00ff0000>];/I true;/D[0 255];ID;\1\2;EI;");
    ahx = true;
    // Eight one-bit pixels make a byte a row, so 33 rows give 66 hexadecimal digits. The line
    // breaks after 64, which leaves 55 and the end mark for the next one.
    EXPECT_EQ(written("BI/W 8/H 33/IM true/D[1 0]ID " + std::string(33, 'U') + " EI"),
              "BI;/W 8;/H 33;/BPC 1;/IM true;/D[1 0];/F/AHx;ID;" + std::string(64, '5') + ";55>;EI;");
    // The data is in hexadecimal already, so it passes through with its filters and parameters and
    // gets no second layer.
    EXPECT_EQ(written("BI/W 1/H 1/BPC 8/CS/G/F[/AHx/LZW]/DP[null<</EarlyChange 0>>]ID 80186020> EI"),
              "BI;/W 1;/H 1;/BPC 8;/CS/G;/D[0 1];/F[/AHx/LZW];/DP[null<<;/EarlyChange 0;>>];ID;80186020>;EI;");

    // This colour space cannot be written into an inline image, so the image is left out with a
    // message while the n before it stays.
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(written("n BI/W 1/H 1/BPC 8/CS/Cal ID abc EI"), "n;"); }),
                HasSubstr("BI operator can only show"));
}

TEST_F(RewriteTest, FilterSendsStateOnlyWhenItIsNeeded)
{
    // Expected text shows what is held back and merged. Scaling by 2 and then moving by 1 1 gives
    // the one matrix 2 0 0 2 2 2, and the spacings -60 and -40 add up to -100. TD with -7 sets the
    // leading to 7, so 5 TL has to be sent again. The glyph's d0 stays ahead of the added q.
    const std::pair<const char *, const char *> cases[] = {
        {"1 0 0 rg h f 1 0 0 rg f 1 0 1 rg S f", "q;h;1 0 0 rg;f;f;S;1 0 1 rg;f;Q;"},
        {"q 2 w Q q q S", "q;S;Q;"},
        {"0 w 2 0 0 2 0 0 cm 1 0 0 1 1 1 cm S", "q;2 0 0 2 2 2 cm;0 w;S;Q;"},
        {"1 g q f Q f", "q;q;1 g;f;Q;1 g;f;Q;"},
        {"/DeviceRGB CS 1 0 0 SC S", "q;1 0 0 RG;S;Q;"},
        {"/Palette cs 2 sc f 2 sc f /Palette cs f /Palette cs 2 sc f",
         "q;/Palette cs;2 scn;f;f;/Palette cs;f;/Palette cs;2 scn;f;Q;"},
        {"/Pattern cs/Fade scn f/Fade scn f 0 g f", "q;/Pattern cs;/Fade scn;f;f;0 g;f;Q;"},
        {"1 w S/Wide gs S 1 w S", "q;1 w;S;/Wide gs;S;1 w;S;Q;"},
        {"/H 9 Tf q/C 9 Tf Q 100 Tz(a)Tj 50 Tz(b)'", "q;q;Q;/H 9 Tf;(a) Tj;50 Tz;T*;(b) Tj;Q;"},
        {"/H 9 Tf/Wide gs(a)Tj/H 9 Tf(b)Tj", "q;/H 9 Tf;/Wide gs;(a) Tj;/H 9 Tf;(b) Tj;Q;"},
        {"5 TL 0 -7 TD T* 5 TL T*", "q;5 TL;0 -7 TD;T*;5 TL;T*;Q;"},
        {"1 0 d0 f", "1 0 d0;q;f;Q;"},
        {"(inherited font)Tj/C 9 Tf[(a)-60 -40(b)]TJ[]TJ", "q;(inherited font) Tj;/C 9 Tf;[(a)-100(b)] TJ;Q;"},
    };
    for (const auto &[content, expected] : cases)
        EXPECT_EQ(filtered(content), expected) << content;
}

TEST_F(RewriteTest, RemovedCharactersLeaveTheirAdvance)
{
    removed = "y ";
    // Numbers are thousandths of the font size. In the second case two Courier glyphs take 600
    // each, 1 Tc at size 10 adds 100 to each and 2 Tw adds 200 for the space: 1600. Tz scales both
    // sides and drops out. In the third, 600 - 100 + 600 leaves 1100. At size 0 no number could
    // express the gap, so it is dropped.
    const std::pair<const char *, const char *> cases[] = {
        {"/C 10 Tf(xyz)Tj", "q;/C 10 Tf;(x) Tj;[-600] TJ;(z) Tj;Q;"},
        {"/C 10 Tf 50 Tz 1 Tc 2 Tw(y )Tj", "q;1 Tc;2 Tw;50 Tz;/C 10 Tf;[-1600] TJ;Q;"},
        {"/C 10 Tf[(xy)100(yz)]TJ[(y)600]TJ", "q;/C 10 Tf;[(x)-1100(z)] TJ;Q;"},
        {"/C 0 Tf 1 Tc(yz)Tj", "q;1 Tc;/C 0 Tf;(z) Tj;Q;"},
        {"(x)Tj", "q;Q;"},
    };
    for (const auto &[content, expected] : cases)
        EXPECT_EQ(filtered(content), expected) << content;
}

TEST_F(RewriteTest, AfterTextCallbackDrawsInALevelOfItsOwn)
{
    after_text = [](kx_context *context, void *, pdf_document *, pdf_processor *chain, kx_matrix ctm) {
        // Draws at the origin of the matrix it is given. Moving by 3 4 inside a scale of 2 puts
        // that at 6 8, although the second cm itself is never written.
        chain->op_m(context, chain, ctm.e, ctm.f);
    };
    EXPECT_EQ(filtered("2 0 0 2 0 0 cm n 1 0 0 1 3 4 cm BT ET"), "q;2 0 0 2 0 0 cm;n;BT;ET;q;6 8 m;Q;Q;");
}

} // namespace
} // namespace kx::test
