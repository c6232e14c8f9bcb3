/*
 * Runs page content against a device that writes down the calls it gets, and against the real
 * renderer where only the picture counts. A test adds fonts, forms, patterns and masks to the
 * fixture's file, and document_of then puts a page with the given content on a copy of it.
 * calls_of returns the log, checks that every scope was closed and leaves the warnings in
 * messages; expect_same_picture compares the pixels of two contents. Later tests cover cycles,
 * deep nesting, damaged streams and running out of memory.
 */
#include "helpers/pdf_builder.h"
#include "helpers/strings.h"
#include "pdf/content/interpret/saved_states.h"
#include "pdf/content/run/gstate.h"
#include "runtime/buffer.h"

#include <sstream>

namespace kx::test {
namespace {

/// What a device has been told: a word for each call, with brackets for its scopes.
struct Calls {
    std::string log;
    std::string glyphs; // "ucs@x,y " in user space.
    // Goes back to zero when every clip, mask, group, tile and layer that was opened has been
    // closed.
    int open_scopes = 0;
};

// Its memory comes from kx_new_device_of_size and no constructor runs, so calls has to be set by
// hand. The device does not own it, and the Calls must outlive the device.
struct LoggingDevice : kx_device {
    Calls *calls;
};

void note(kx_device *dev, std::string_view word)
{
    Calls &calls = *static_cast<LoggingDevice *>(dev)->calls;
    calls.log.append(word).push_back(' ');
    // A word ending in an opening bracket adds one and a word starting with a closing one takes
    // one away. The bar that ends a mask's definition does neither, as the mask stays in force as
    // a clip until its pop.
    calls.open_scopes += word.ends_with('(') - word.starts_with(')');
}

void note_text(kx_device *dev, std::string_view word, const kx_text *text)
{
    note(dev, word);
    std::ostringstream out;
    for (const kx_text_span *span = text->head; span; span = span->next) {
        // Characters beyond ASCII are written as a question mark, which keeps the expected strings
        // readable.
        for (const kx_text_item &item : std::span(span->items, span->len))
            out << (item.ucs < 128 ? static_cast<char>(item.ucs) : '?') << '@' << item.x << ',' << item.y << ' ';
    }
    static_cast<LoggingDevice *>(dev)->calls->glyphs += out.str();
}

kx_device *new_logging_device(kx_context *ctx, Calls &calls)
{
    auto *dev = static_cast<LoggingDevice *>(kx_new_device_of_size(ctx, sizeof(LoggingDevice)));
    dev->calls = &calls;
// clang-format off
#define NOTE(slot, word) dev->slot = [](kx_context *, kx_device *d, auto...) { note(d, word); };
    // The trailing auto parameter pack takes whatever other arguments a slot has, so one macro
    // fits callbacks of different signatures. Filling and ignoring text are set apart below
    // because they also record glyphs.
    NOTE(fill_path, "fill") NOTE(stroke_path, "stroke") NOTE(clip_path, "clip(") NOTE(clip_stroke_path, "clip(")
    NOTE(stroke_text, "stroke-text") NOTE(clip_text, "clip-text(") NOTE(clip_stroke_text, "clip-text(")
    NOTE(fill_shade, "shade") NOTE(fill_image, "image") NOTE(fill_image_mask, "stencil")
    NOTE(clip_image_mask, "clip-image(") NOTE(pop_clip, ")") NOTE(begin_mask, "mask(") NOTE(end_mask, "|")
    NOTE(begin_group, "group(") NOTE(end_group, ")") NOTE(end_tile, ")") NOTE(end_layer, ")")
#undef NOTE
        // clang-format on
        dev->fill_text = [](kx_context *, kx_device *d, const kx_text *text, auto...) { note_text(d, "text", text); };
    dev->ignore_text = [](kx_context *, kx_device *d, const kx_text *text, auto...) { note_text(d, "ignore", text); };
    // Uses the layer's own name as the word, so a log shows which layer was opened.
    dev->begin_layer = [](kx_context *, kx_device *d, const char *name) { note(d, std::string{name} + "("); };
    // The comma operator notes the call and then returns 0. The expected logs have the cell's
    // content between this bracket and the closing one.
    dev->begin_tile = [](kx_context *, kx_device *d, auto...) { return note(d, "tile("), 0; };
    return dev;
}

/// Pages of 100 by 100 points. They and all their forms, patterns and glyphs share one resource dictionary.
class RunTest : public PdfTest {
protected:
    RunTest()
    {
        // Gives a width for the space only, so a test can see that missing entries do no harm.
        define("Font", "F", "<</Subtype/Type1/BaseFont/Helvetica/FirstChar 32/LastChar 32/Widths[250]>>");
        define("Font", "C", "<</Subtype/Type1/BaseFont/Courier>>");
        define("ExtGState", "Half", "<</ca .5/CA .5>>");
        define("ExtGState", "Multiply", "<</BM/Multiply>>");
        // Runs from black at x = 0 to white at x = 100. The reference is kept so that tests can
        // build a shading pattern on it.
        shading = define("Shading", "S",
                         "<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 100 0]"
                         "/Function<</FunctionType 2/Domain[0 1]/N 1/C0[0]/C1[1]>>>>");
        const std::string layer = define("Properties", "Off", "<</Type/OCG/Name(Secret)>>");
        file.catalog_entries = "/OCProperties<</OCGs[" + layer + "]/D<</OFF[" + layer + "]>>>>";
    }

    std::string define(const std::string &category, const std::string &name, int num)
    {
        // Entries are only appended as text, so a name must not be used twice in one category. The
        // dictionary itself is made later, in document_of.
        categories_[category] += "/" + name + " " + ref(num);
        return ref(num);
    }

    std::string define(const std::string &category, const std::string &name, const std::string &body)
    {
        return define(category, name, file.add(body));
    }

    std::string form(const std::string &name, const std::string &content, const std::string &entries = "")
    {
        return define("XObject", name, file.add_stream("/Subtype/Form/BBox[0 0 100 100]" + entries, content));
    }

    void pattern(const std::string &name, const std::string &content, const std::string &entries = "")
    {
        // Extra entries come last so that they can override these: tests pass a second PaintType
        // or XStep and rely on the later one being taken.
        const std::string common = "/PatternType 1/PaintType 1/BBox[0 0 10 10]/XStep 10/YStep 10";
        define("Pattern", name, file.add_stream(common + shared_resources() + entries, content));
    }

    void soft_mask(const std::string &name, const std::string &content, const std::string &type = "Luminosity")
    {
        // The group is stored as a form under the same name, so a mask and a form defined by a
        // test must not share a name.
        const std::string group = form(name, content, "/Group<</S/Transparency/CS/DeviceGray>>");
        define("ExtGState", name, "<</SMask<</S/" + type + "/G " + group + ">>>>");
    }

    /// Its only glyph is "a", 10 units wide at size 1.
    void type3_font(const std::string &name, const std::string &procedure)
    {
        // The identity font matrix makes glyph units equal to text units: at size 2 the advance of
        // 10 becomes 20.
        define("Font", name,
               "<</Subtype/Type3/FontMatrix[1 0 0 1 0 0]/FontBBox[0 0 10 10]/FirstChar 97/LastChar 97/Widths[10]"
               "/Encoding<</Differences[97/a]>>/CharProcs<</a " +
                   ref(file.add_stream("", procedure)) + ">>" + shared_resources() + ">>");
    }

    Ref<pdf_document> document_of(const std::string &content)
    {
        // Works on a copy, so a test can go on defining resources and open further documents
        // without pages piling up in the file.
        PdfBuilder copy = file;
        std::string resources;
        for (const auto &[category, entries] : categories_)
            resources += "/" + category + "<<" + entries + ">>";
        // Fills the object that was reserved as null. Patterns and glyph fonts already refer to
        // its number, which is how they can name resources defined after them.
        copy.set(resources_, "<<" + resources + ">>");
        copy.add_page(content, shared_resources());
        return open(copy);
    }

    /// Without a page group, so that the calls are those of the content alone.
    void run(pdf_document *doc, Calls &calls)
    {
        const auto page = own(pdf_load_page(ctx, doc, 0));
        page->uses_blending = false;
        pdf_run_page(ctx, page.get(), own(new_logging_device(ctx, calls)).get(), kx_identity, nullptr);
    }

    Calls calls_of(const std::string &content)
    {
        Calls calls;
        // Overwrites the messages of an earlier call, so they have to be checked before the next
        // one. The document lives until the run is over.
        messages = messages_of([&] { run(document_of(content).get(), calls); });
        EXPECT_EQ(calls.open_scopes, 0) << content;
        return calls;
    }

    std::string pixels_of(const std::string &content)
    {
        const auto pixmap =
            own(kx_new_pixmap_from_page_number(ctx, document_of(content).get(), 0, kx_identity, kx_device_rgb(ctx), 0));
        return {reinterpret_cast<const char *>(pixmap->samples), static_cast<size_t>(pixmap->stride * pixmap->h)};
    }

    void expect_same_picture(const std::string &content, const std::string &plain, int tolerance = 0)
    {
        const std::string actual = pixels_of(content), expected = pixels_of(plain);
        // The plain page must have at least one sample that is not white, otherwise two blank
        // pages would count as the same picture.
        ASSERT_NE(expected.find_first_not_of('\xFF'), std::string::npos) << plain;
        // Applies to each colour sample on its own; a tolerance of 2 lets rounding of
        // half-transparent colours pass. Pictures of different size never match.
        const auto is_near = [&](uint8_t a, uint8_t b) { return std::abs(a - b) <= tolerance; };
        EXPECT_TRUE(std::ranges::equal(actual, expected, is_near)) << content;
    }

    PdfBuilder file;
    std::string shading;
    std::string messages;

private:
    std::string shared_resources() const { return "/Resources " + ref(resources_); }

    // Needs file to be declared before it, as members are initialized in that order. The
    // constructor's body runs later and can already use both.
    int resources_ = file.add("null");
    std::map<std::string, std::string> categories_;
};

// Covers 10 to 40 in both directions. The spaces at its ends let it be joined to operators without
// any further separator.
const std::string square = " 10 10 30 30 re ";
const std::string stencil = " BI /W 1 /H 1 /IM true ID x EI ";

TEST_F(RunTest, BracketsPaintingWithTheRightScopes)
{
    // Has two Q too many and a layer left open. The surplus must not restore states of the page,
    // and the end of the form must close the layer T.
    form("Plain", "q q" + square + "f Q Q Q Q /T BMC");
    form("Group", square + "f", "/Group<</S/Transparency>>");
    pattern("P", "0 0 5 5 re f");
    soft_mask("M", square + "S");
    define("Pattern", "Ramp", "<</PatternType 2/Shading " + shading + ">>");

    // Half opacity puts a fill and its stroke into one group, so their overlap is not blended
    // twice. The area 5 5 8 4 touches two cells of 10 by 10, so the cell is drawn twice without a
    // tile, while the square needs nine and gets one. A pattern colour space with no pattern
    // chosen paints nothing. In a hidden layer painting is left out but the clip still takes
    // effect.
    const std::pair<std::string, std::string> cases[] = {
        {"q" + square + "W f Q" + square + "S", "fill clip( ) stroke "},
        {square + "B /Half gs" + square + "B", "fill stroke group( fill stroke ) "},
        {"/Multiply gs /S sh" + stencil, "group( shade ) group( stencil ) "},
        {"/M gs" + square + "W f", "mask( group( clip( stroke ) ) | fill ) clip( ) "},
        {"/M gs /Group Do", "mask( group( clip( stroke ) ) | group( clip( fill ) ) ) "},
        {"/Plain Do" + square + "S", "clip( fill T( ) ) stroke "},
        {"/Pattern cs /P scn" + square + "W f", "clip( tile( fill ) ) clip( ) "},
        {"/Pattern cs /P scn 5 5 8 4 re f", "clip( fill fill ) "},
        {"/Pattern cs" + square + "f /Ramp scn" + stencil, "clip-image( shade ) "},
        {"EMC /A BMC /OC <<>> BDC /Span <<>> BDC EMC", "A( UnnamedLayer( Span( ) ) ) "},
        {"/OC /Off BDC /S sh" + stencil + square + "W f EMC", "Secret( clip( ) ) "},
    };
    for (const auto &[content, calls] : cases)
        EXPECT_EQ(calls_of(content).log, calls) << content;
}

TEST_F(RunTest, PaintsTextInPiecesOfOneState)
{
    // Changing the font, spacing or position keeps one text going, while a new colour or mode ends
    // the piece. After 9 Tr, which is no valid mode, (d) stays in the same piece as (c). Hidden
    // text is left out and splits what surrounds it.
    const std::pair<std::string, std::string> cases[] = {
        {"(a)Tj 1 Tc 5 5 Td /C 5 Tf (b)Tj", "text "},
        {"(a)Tj 1 g (b)Tj 3 Tr (c)Tj 9 Tr (d)Tj", "text text ignore "},
        {"2 Tr (abc)Tj", "text stroke-text "},
        {"4 Tr (a)Tj 1 g 7 Tr (b)Tj", "text clip-text( ) "},
        {"(a)Tj /OC /Off BDC (b)Tj EMC (c)Tj", "text Secret( ) text "},
    };
    for (const auto &[content, calls] : cases)
        EXPECT_EQ(calls_of("BT /F 10 Tf " + content + " ET").log, calls) << content;

    // Without a font nothing reaches the device, not even an ignored text, and a message tells
    // why.
    EXPECT_EQ(calls_of("BT (a)Tj ET").log, "");
    EXPECT_THAT(messages, HasSubstr("cannot draw text since font and size not set"));
}

// Text that is filled and stroked, or painted and added to the clip, reaches a device as one text in two or three
// calls in a row, and text extraction takes it once, from the page as from its display list.
TEST_F(RunTest, TextPaintedInSeveralWaysIsExtractedOnce)
{
    // The lambda hides the helper of the same name, hence the full qualification. It takes over
    // the buffer and drops it after copying the text.
    const auto text_of = [&](kx_buffer *buffer) { return std::string{kx::text_of(own(buffer).get())}; };
    // Goes through all eight rendering modes, including 3, which draws nothing but is extracted
    // all the same.
    for (int mode = 0; mode <= 7; ++mode) {
        const auto doc = document_of("BT /C 10 Tf " + std::to_string(mode) + " Tr 10 50 Td (Hello) Tj ET");
        auto *base = reinterpret_cast<kx_document *>(doc.get());
        const auto list = own(kx_new_display_list_from_page_number(ctx, base, 0));
        EXPECT_EQ(text_of(kx_new_buffer_from_page_number(ctx, base, 0, nullptr)), "Hello\n\n") << mode;
        EXPECT_EQ(text_of(kx_new_buffer_from_display_list(ctx, list.get(), nullptr)), "Hello\n\n") << mode;
    }
    // Each text object is a text of its own, though it shows the same characters in the same place.
    const auto doc = document_of("BT /C 10 Tf 2 Tr 10 50 Td (Hi) Tj ET BT /C 10 Tf 2 Tr 10 30 Td (Hi) Tj ET");
    EXPECT_EQ(text_of(kx_new_buffer_from_page_number(ctx, reinterpret_cast<kx_document *>(doc.get()), 0, nullptr)),
              "Hi\n\nHi\n\n");
}

// A text object painted in pieces, as its colour or mode changes, clips by one text that holds the glyphs of every
// piece; extraction takes each painted glyph once, and from the clip only the glyphs that were not painted.
TEST_F(RunTest, TextPaintedInPiecesAndClippedIsExtractedOnce)
{
    const auto text_of = [&](kx_buffer *buffer) { return std::string{kx::text_of(own(buffer).get())}; };
    // Each content follows a BT and font setting that the loop adds, and comes before its ET. The
    // last case therefore closes that text object itself and opens a second one. In the third,
    // text from the clip is read when the text object ends, so it comes after the painted part.
    const struct {
        const char *content;
        const char *text;
    } cases[] = {
        {"4 Tr 10 50 Td (Hello) Tj 1 0 0 rg ( World) Tj", "Hello World\n\n"},
        {"4 Tr 10 50 Td (A) Tj 5 Tr (B) Tj 0 1 0 rg 6 Tr (C) Tj", "ABC\n\n"},
        // The glyphs only added to the clip are read from it.
        {"7 Tr 10 50 Td (Hello) Tj 4 Tr ( World) Tj", " World\nHello\n\n"},
        // The same glyphs in the same place, painted and then only clipped by, are one text.
        {"10 50 Td (Hi) Tj ET BT /C 10 Tf 7 Tr 10 50 Td (Hi) Tj", "Hi\n\n"},
    };
    for (const auto &[content, text] : cases) {
        const auto doc = document_of(std::string{"BT /C 10 Tf "} + content + " ET");
        auto *base = reinterpret_cast<kx_document *>(doc.get());
        const auto list = own(kx_new_display_list_from_page_number(ctx, base, 0));
        EXPECT_EQ(text_of(kx_new_buffer_from_page_number(ctx, base, 0, nullptr)), text) << content;
        EXPECT_EQ(text_of(kx_new_buffer_from_display_list(ctx, list.get(), nullptr)), text) << content;
    }
}

// Positions follow from the advance formula. With 1 Tc and 150 Tz, Courier at size 10 moves (6 +
// 1) * 1.5 = 10.5. With 5 Tw and 200 Tz the space moves (6 + 5) * 2 = 22, from 12 to 34. A spacing
// of -250 adds 2.5 to the 6 of the glyph. Under the matrix 2 0 0 2 10 90, the move 1 -7 TD lands
// at 12 76, and the leading of 7 it sets takes each new line down by 14.
TEST_F(RunTest, PlacesCharacters)
{
    // Vertical writing by the default metrics: the glyph is shifted left by half its width, 2.5,
    // and down by 8.8, and then advances 10 downwards. The spacing of -100 takes 1 back, so the
    // second one stands at -8.8 - 10 + 1 = -17.8.
    define("Font", "V",
           "<</Subtype/Type0/Encoding/Identity-V/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/Helvetica/DW 500"
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)>>/FontDescriptor<</FontName/Helvetica>>>>]>>");
    // Maps one code to two characters, so each glyph gives an f and an i at the same place.
    const std::string cmap =
        "1 begincodespacerange <00> <ff> endcodespacerange 1 beginbfchar <61> <00660069> endbfchar";
    define("Font", "U", "<</Subtype/Type1/BaseFont/Courier/ToUnicode " + ref(file.add_stream("", cmap)) + ">>");
    // The x is only stroked and text painted with a pattern becomes a clip, and neither kind is
    // recorded in glyphs. That is why the case using this pattern lists just the b.
    pattern("P", "BT /C 1 Tf 50 50 Td 1 Tr (x)Tj ET");

    // Courier is 600 units wide.
    const std::pair<std::string, std::string> cases[] = {
        {"1 Tc 150 Tz 2 Ts (ab)Tj", "a@0,2 b@10.5,2 "},
        {"5 Tw 200 Tz (a b)Tj", "a@0,0  @12,0 b@34,0 "},
        {"[(a) -250 (b)]TJ", "a@0,0 b@8.5,0 "},
        {"2 0 0 2 10 90 Tm 1 -7 TD (a)Tj (b)' 3 1 (cd)\"", "a@12,76 b@12,62 c@12,48 d@26,48 "},
        // No word spacing for a two-byte code; glyph 32 of the Macintosh order is an equals sign.
        {"/V 10 Tf 9 Tw [<0020> -100 <0020>]TJ", "=@-2.5,-8.8 =@-2.5,-17.8 "},
        {"/U 10 Tf (aa)Tj", "f@0,0 i@0,0 f@6,0 i@6,0 "},
        {"/Pattern cs /P scn (a)Tj 0 g (b)Tj", "b@6,0 "},
    };
    for (const auto &[content, glyphs] : cases)
        EXPECT_EQ(calls_of("BT /C 10 Tf " + content + " ET").glyphs, glyphs) << content;
}

// Spacing in an array is subtracted: after b at 8.5, 6 - 1.005 puts c at 13.495. An array that
// holds a name, another array or an operator is not shown at all, though an operator within it
// still takes effect: 2 Tw widens the later space from 6 to 8. When several arrays come before TJ,
// the last one is shown.
TEST_F(RunTest, TextArraysShowTheirStringsAndSpacings)
{
    // Courier is 600 units wide.
    const std::pair<std::string, std::string> cases[] = {
        {"[(a) -250 (b) 100.5 () (c)]TJ", "a@0,0 b@8.5,0 c@13.495,0 "},
        {"[(a\\051) 0 <62>]TJ", "a@0,0 )@6,0 b@12,0 "},
        {"[(a) 2 Tw (b)]TJ (a b)Tj", "a@0,0  @6,0 b@14,0 "},
        {"[(a)]Tj [(b)] [(c)] (d) /N TJ", "c@0,0 "},
        {"[(a) /N (b)]TJ [(c) [(d)] (e)]TJ (f)Tj", "f@0,0 "},
        {"[(a) 1 0 0 1 0 0 Tm (b)]TJ", ""},
    };
    for (const auto &[content, glyphs] : cases)
        EXPECT_EQ(calls_of("BT /C 10 Tf " + content + " ET").glyphs, glyphs) << content;

    // Longer than the room kept for an array, with a string longer than the interpreter's own.
    const std::string letters = repeated("a", 300);
    // The zeros between the strings move nothing, so the array must place its 400 letters exactly
    // as one long string does.
    EXPECT_EQ(calls_of("BT /C 10 Tf [" + repeated("(a) 0 ", 100) + "(" + letters + ")]TJ ET").glyphs,
              calls_of("BT /C 10 Tf (" + repeated("a", 100) + letters + ")Tj ET").glyphs);
}

TEST_F(RunTest, FontThatCannotBeLoadedCostsOnlyItsLooks)
{
    // A composite font without its descendant fonts, so loading it fails outright.
    define("Font", "Broken", "<</Subtype/Type0/Encoding/Identity-H>>");
    define("Font", "Verdana", "<</Subtype/TrueType/BaseFont/Verdana>>");
    // No such font exists, but its default width of 500 still counts: the character after it
    // stands at 5 for size 10.
    define("Font", "Japanese",
           "<</Subtype/Type0/Encoding/90ms-RKSJ-H/DescendantFonts[<</Subtype/CIDFontType0/BaseFont/Absent"
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)>>/FontDescriptor<<>>/DW 500>>]>>");
    // The page has resources of its own, so it does not inherit the page tree's.
    file.media_box += "/Resources<</Font<</Inherited " + ref(file.add("<</Subtype/Type1/BaseFont/Courier>>")) + ">>>>";
    const auto doc = document_of("BT /Broken 10 Tf (ab)Tj /C 10 Tf (c)Tj ET BT /Verdana 10 Tf (d)Tj ET "
                                 "BT /Japanese 10 Tf (e)Tj /C 10 Tf (f)Tj ET BT /Inherited 10 Tf (gh)Tj ET");
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    page->uses_blending = false;
    Calls calls;
    kx_progress progress{};
    messages = messages_of(
        [&] { pdf_run_page(ctx, page.get(), own(new_logging_device(ctx, calls)).get(), kx_identity, &progress); });
    // Helvetica stands in for the broken font and the missing one; Courier is 600 units wide.
    EXPECT_EQ(calls.glyphs, "a@0,0 b@5.56,0 c@11.12,0 d@0,0 e@0,0 f@5,0 g@0,0 h@5.56,0 ");
    EXPECT_THAT(messages, HasSubstr("cannot load font: cid font is missing descendant fonts"));
    EXPECT_THAT(messages, HasSubstr("cannot find Font resource 'Inherited'"));
    EXPECT_EQ(progress.errors, 3);
}

TEST_F(RunTest, TextWithoutAFontDictionaryShowsInTheFallbackFont)
{
    PdfBuilder bare;
    // Has an empty resource dictionary of its own, so the font is missing there independently of
    // the page. The annotation's text comes last in the glyphs, after the page's.
    const int appearance = bare.add_stream("/Subtype/Form/BBox[0 0 50 50]/Resources<<>>", "BT /Helv 10 Tf (x)Tj ET");
    bare.add_page("BT /F9 10 Tf (ab)Tj ET",
                  "/Resources<<>>/Annots[<</Subtype/Square/Rect[0 0 50 50]/AP<</N " + ref(appearance) + ">>>>]");
    Calls calls;
    messages = messages_of([&] { run(open(bare).get(), calls); });
    EXPECT_EQ(calls.glyphs, "a@0,0 b@5.56,0 x@0,0 ");
    EXPECT_THAT(messages, HasSubstr("cannot find Font resource 'F9'"));
    EXPECT_THAT(messages, HasSubstr("cannot find Font resource 'Helv'"));
    // A missing font must still leave the size set, or the text after it would be refused.
    EXPECT_THAT(messages, Not(HasSubstr("font and size not set")));
}

TEST_F(RunTest, CodeOutsideTheCodeSpacesDrawsCidZeroAndAdvances)
{
    // The last mapping gives a code outside the declared range a glyph of its own, 66, to be used
    // where the code is not defined.
    const int encoding =
        file.add_stream("", "begincodespacerange <0000> <00FF> endcodespacerange begincidrange <0000> <00FF> 0 "
                            "endcidrange beginnotdefchar <FF42> 66 endnotdefchar");
    define("Font", "Spaced",
           "<</Subtype/Type0/Encoding " + ref(encoding) +
               "/ToUnicode/Identity-H/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/Helvetica/DW 500"
               "/W[65[600]]/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)>>/FontDescriptor<<>>>>]>>");
    // Codes FF41 and FF42 lie outside the range but take two bytes each, so the codes after them
    // are still read in step. Only A has the width 600; the other two advance by the default 500,
    // which gives 6, 11, 17 and 22.
    EXPECT_EQ(calls_of("BT /Spaced 10 Tf <0041FF410041FF420041>Tj ET").glyphs, "A@0,0 ?@6,0 A@11,0 B@17,0 A@22,0 ");
}

TEST_F(RunTest, RunsType3GlyphsThatInheritState)
{
    type3_font("Inherits", "10 0 d0 0 0 8 8 re f");
    // The corners of the glyph's box are swapped, which must not clip the shape away.
    type3_font("Shape", "10 0 8 8 0 0 d1 0 0 8 8 re f");
    EXPECT_EQ(calls_of("BT /Shape 1 Tf (aa)Tj ET").log, "text ");
    // A d0 glyph brings its own painting, so its procedure runs for each character, followed by an
    // ignored text that keeps the character available to extraction. The d1 shape above goes out
    // as ordinary text instead.
    EXPECT_EQ(calls_of("BT /Inherits 1 Tf (aa)Tj ET").log, "fill ignore fill ignore ");
    // Invisible mode and a hidden layer both suppress the painting but still report the character.
    EXPECT_EQ(calls_of("BT /Inherits 1 Tf 3 Tr (a)Tj 0 Tr /OC /Off BDC (a)Tj EMC ET").log, "ignore Secret( ignore ) ");
    // At size 2 the box of 8 becomes 16, and the advance of 10 puts the second one at x = 20.
    for (const std::string font : {"/Inherits", "/Shape"})
        expect_same_picture("1 0 0 rg BT " + font + " 2 Tf (aa)Tj ET", "1 0 0 rg 0 0 16 16 re 20 0 16 16 re f");
}

TEST_F(RunTest, EquivalentPagesLookAlike)
{
    // The form's box cuts the width of 200 down to 100 before the matrix halves it to 50 and
    // doubles the height of 10 to 20.
    form("Moved", "0 0 200 10 re f", "/Matrix[.5 0 0 2 10 10]");
    form("Overlap", square + "f 20 20 30 30 re f", "/Group<</S/Transparency>>");
    form("Patterned", "/Pattern cs /Red scn 0 0 20 10 re f", "/Matrix[1 0 0 1 3 3]");
    pattern("Red", "1 0 0 rg 0 0 5 5 re f");
    pattern("Any", "0 0 5 5 re f", "/PaintType 2");
    define("ColorSpace", "Tinted", "[/Pattern/DeviceRGB]");
    soft_mask("Gray", ".5 g 0 0 100 100 re f");
    soft_mask("Left", "0 0 20 100 re f", "Alpha");

    // What a pattern with a step of 10 leaves on an area of 20 by 10: one red square in each of
    // two cells.
    const std::string cells = "1 0 0 rg 0 0 5 5 re 10 0 5 5 re f";
    expect_same_picture("/Moved Do", "10 10 50 20 re f");
    // The scaled area is again 20 by 10, but the cells keep their size, as a pattern does not
    // follow the page's current matrix.
    expect_same_picture("2 0 0 2 0 0 cm /Pattern cs /Red scn 0 0 10 5 re f", cells);
    expect_same_picture("/Tinted cs 1 0 0 /Any scn 0 0 20 10 re f", cells);
    // Inside a form the pattern does follow the form's own matrix, so the cells move by 3 3 with
    // it.
    expect_same_picture("/Patterned Do", "1 0 0 1 3 3 cm " + cells);
    // The two squares of the group overlap. Half opacity applies to the finished group, so the
    // overlap must not come out darker than the rest.
    expect_same_picture("/Half gs /Overlap Do", ".5 g" + square + "20 20 30 30 re f", 2);
    expect_same_picture("/Gray gs" + square + "f", "/Half gs" + square + "f", 2);
    // The mask keeps the place it had when gs was run, so the move by 5 shifts only the square, to
    // 15. The mask ends at 20, which leaves a strip 5 wide.
    expect_same_picture("/Left gs /Half gs 1 0 0 1 5 0 cm" + square + "f", ".5 g 15 10 5 30 re f", 2);
    expect_same_picture("1 1 0 rg" + square + "f /Multiply gs 0 1 1 rg" + square + "f", "0 1 0 rg" + square + "f");
    // The text is collected first, and must be painted in red before Q brings the former colour
    // back.
    expect_same_picture("BT /F 40 Tf q 1 0 0 rg (a)Tj Q ET", "1 0 0 rg BT /F 40 Tf (a)Tj ET");
    expect_same_picture("BT /F 40 Tf 7 Tr (a)Tj 0 g (b)Tj ET 0 0 100 100 re f",
                        "BT /F 40 Tf 7 Tr (ab)Tj ET 0 0 100 100 re f");
}

TEST_F(RunTest, ContainsCyclesAndDeepNesting)
{
    // These resources each use themselves: a form, a pattern, a soft mask and a glyph. Flat has a
    // step of zero instead, so its cells could never fill an area.
    form("Self", square + "f /Self Do");
    pattern("Loop", "/Pattern cs /Loop scn" + square + "f");
    pattern("Flat", square + "f", "/XStep 0");
    soft_mask("Own", "/Own gs" + square + "S");
    type3_font("Echo", "10 0 d0 BT /Echo 1 Tf (a)Tj ET");
    EXPECT_EQ(calls_of("/Self Do").log, "clip( fill ) ");
    EXPECT_EQ(messages, "warning: form paints itself; the inner copy is left out\n");
    // Three inner copies are left out in the run below, two in Twice and one in Self, yet a single
    // warning is expected.
    form("Twice", square + "f /Twice Do /Twice Do");
    EXPECT_EQ(calls_of("/Twice Do /Self Do").log, "clip( fill ) clip( fill ) ");
    EXPECT_EQ(messages, "warning: form paints itself; the inner copy is left out\n") << "once a run";
    EXPECT_EQ(calls_of("/Pattern cs /Loop scn" + square + "f").log, "clip( tile( clip( ) ) ) ");
    EXPECT_EQ(calls_of("/Pattern cs /Flat scn" + square + "f").log, "clip( ) ");
    // Only the end of the log is checked: the painting itself must still happen after the mask,
    // whatever was drawn within it.
    EXPECT_THAT(calls_of("/Own gs" + square + "f").log, testing::EndsWith("| fill ) "));
    calls_of("BT /Echo 1 Tf (a)Tj ET");
    EXPECT_THAT(messages, HasSubstr("Too many nestings of Type3 glyphs"));

    // Builds chains of 80 in which each link uses the next. There are no cycles here, so the depth
    // alone has to stop them, and before the end of the chain is reached.
    for (int i = 0; i < 80; ++i) {
        const std::string name = std::to_string(i), next = std::to_string(i + 1);
        form("F" + name, "/F" + next + " Do");
        pattern("P" + name, "/Pattern cs /P" + next + " scn" + square + "f");
        soft_mask("M" + name, "/M" + next + " gs /S sh");
    }
    for (const std::string start : {"/F0 Do", "/Pattern cs /P0 scn", "/M0 gs"}) {
        // The stroke comes after the Q, so it shows that the page goes on normally once the
        // nesting was cut off.
        EXPECT_THAT(calls_of("q " + start + square + "f Q" + square + "S").log, testing::EndsWith("stroke "));
        EXPECT_THAT(messages, HasSubstr("content streams nested too deeply"));
    }
}

TEST_F(RunTest, DrawsSavedStatesExactlyAtAnyDepth)
{
    constexpr int deep = 4100;
    form("Blue", "q 0 0 1 rg Q" + square + "f");
    const std::string full = repeated("q ", deep);
    const std::string red = "1 0 0 rg" + square + "f ";
    const std::string dot = " 0 0 1 1 re f ";
    // The innermost red must not outlive its Q, however many levels lie below it, so the square is
    // black.
    expect_same_picture(full + "q 1 0 0 rg Q" + square + "f " + repeated("Q ", deep), square + "f");
    // After the two inner pairs the colour is still red, and one more Q returns to black for the
    // second square.
    expect_same_picture(full + "q 1 0 0 rg q q Q Q" + square + "f Q 50 50 30 30 re f", red + "0 g 50 50 30 30 re f");
    expect_same_picture(full + "/Blue Do", square + "f");
    // A state saved by each object that is never restored, as some producers write them.
    expect_same_picture("1 0 0 rg " + repeated("q 1 0 0 rg" + dot, deep) + "q 0 1 0 rg Q" + square + "f",
                        "1 0 0 rg" + dot + square + "f");
    // Makes 8200 levels, two in each round, and restores all of them, so the square ends up black.
    expect_same_picture(repeated("q 1 0 0 rg" + dot + "q ", deep) + repeated("Q Q ", deep) + square + "f",
                        "1 0 0 rg" + dot + "0 g" + square + "f");
    // Ten million q cost a count each, not a copy of the state.
    expect_same_picture(repeated("q ", 10'000'000) + "1 0 0 rg" + square + "f Q" + square + "S",
                        red + "0 G" + square + "S");
    EXPECT_EQ(messages, "");

    // A Type 3 font's glyphs are made once for all their uses, from a state of their own.
    type3_font("Kept", "10 0 d0 q 1 0 0 rg Q 0 0 8 8 re f");
    expect_same_picture(full + "BT /Kept 2 Tf ET " + repeated("Q ", deep) + "BT /Kept 2 Tf (a)Tj ET", "0 0 16 16 re f");
}

TEST_F(RunTest, LeavesOutTheRestOfAStreamWhoseSavedStatesPassTheirMemory)
{
    // The division gives how many whole states fit into the limit, and one more goes past it.
    // Setting a colour after every q makes each saved state differ, as bare q are only counted.
    const int past_bound = static_cast<int>(pdf::most_saved_state_bytes / sizeof(pdf_gstate)) + 1;
    const std::string flood = repeated("q 0 1 0 rg ", past_bound) + square + "f";
    form("Flood", flood);
    const std::string bound_message =
        "error: saved graphics states need more than 64 MB; ignoring the rest of the stream\n";

    // The square comes after the point where the stream is given up, so nothing at all is drawn.
    EXPECT_EQ(calls_of(flood).log, "");
    EXPECT_EQ(messages, bound_message);
    // The stream that runs the form goes on, in its own state.
    EXPECT_EQ(calls_of("/Flood Do" + square + "f").log, "clip( ) fill ");
    EXPECT_EQ(messages, bound_message);
    // The green set inside the form must not leak into the page, whose blue square is drawn as if
    // the form were empty.
    expect_same_picture("/Flood Do 0 0 1 rg" + square + "f", "0 0 1 rg" + square + "f");
}

TEST_F(RunTest, NestedStreamsLeaveNoPathOrClipBehind)
{
    // The streams defined here end with a clip or a path still pending, which would otherwise act
    // on the first painting operator that follows in the calling stream.
    form("Clip", "0 0 10 10 re W");
    form("Stray", "50 50 m 90 50 l 90 90 l");
    pattern("Open", "0 0 5 5 re f 0 0 5 5 re W");
    soft_mask("Pending", "1 g 0 0 100 100 re f 0 0 5 5 re W");
    type3_font("Leaky", "10 0 d0 0 0 8 8 re f 0 0 8 8 re W");

    const std::pair<std::string, std::string> cases[] = {
        {"/Clip Do" + square + "f", "clip( ) fill "},
        {"/Pattern cs /Open scn" + square + "f 0 g" + square + "S", "clip( tile( fill ) ) stroke "},
        {"/Pending gs" + square + "f 0 0 1 1 re S",
         "mask( group( clip( fill ) ) | fill ) mask( group( clip( fill ) ) | stroke ) "},
        {"BT /Leaky 1 Tf (a)Tj ET" + square + "f", "fill ignore fill "},
    };
    for (const auto &[content, calls] : cases)
        EXPECT_EQ(calls_of(content).log, calls) << content;
    expect_same_picture("/Stray Do 0 0 20 20 re f", "0 0 20 20 re f");
    // The reverse direction: a path begun before the form is drawn must still be there for the f
    // after it.
    expect_same_picture("0 0 20 20 re /Clip Do f", "0 0 20 20 re f");
}

TEST_F(RunTest, APatternCellStartsFromTheStateOfItsParentStream)
{
    pattern("Magenta", "BT /F 8 Tf 1 0 1 rg 1 1 Td (x)Tj ET");
    pattern("Edge", "2 2 5 5 re S");
    form("Inside", "2 w 0 1 0 RG /Pattern cs /Edge scn 0 0 20 10 re f");

    // The cell's text is only filled, so the mode 2 of the surrounding text does not reach into
    // it. Its font size of 8 also leaves the outer 80 alone.
    EXPECT_EQ(calls_of("BT 3 w 0 0 1 RG 2 Tr /Pattern cs /Magenta scn /F 80 Tf 10 20 Td (H)Tj ET").log,
              "clip-text( tile( text ) ) stroke-text ");
    // A form's content stream starts with the state in force where the form was drawn.
    const std::string cells = "0 0 20 10 re W n 2 2 5 5 re S 12 2 5 5 re S";
    // The stroke is black and 1 wide, as at the start of the page, and not the red of width 4 that
    // is in force when the pattern is used.
    expect_same_picture("1 0 0 RG 4 w /Pattern cs /Edge scn 0 0 20 10 re f", cells, 2);
    // Here the parent stream is the form, which started with red and width 4. What it sets
    // afterwards, green and width 2, does not count for the cell.
    expect_same_picture("1 0 0 RG 4 w /Inside Do", "1 0 0 RG 4 w " + cells, 2);
}

TEST_F(RunTest, ImagesAndFormsThatCannotBeUsedCostOnlyThemselves)
{
    const std::string gray = "/Subtype/Image/Height 1/ColorSpace/DeviceGray";
    // The width is a string where a number is needed.
    define("XObject", "Wide", file.add_stream(gray + "/Width(x)/BitsPerComponent 8", "x"));
    define("XObject", "Deep", file.add_stream(gray + "/Width 1/BitsPerComponent 33", "x"));
    define("XObject", "Odd",
           file.add_stream("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/Nope", "x"));
    // A plain dictionary with no stream behind it. This one is expected to give a warning without
    // being counted as an error.
    define("XObject", "Empty", "<</Subtype/Form/BBox[0 0 100 100]>>");
    const std::pair<std::string, int> cases[] = {
        {"/Wide Do", 1},
        {"/Deep Do", 1},
        {"/Odd Do", 1},
        {"BI /W 1 /H 1 /BPC 8 /CS /Nope ID x EI", 1},
        {"BI /W 1 /H (1) /BPC 8 /CS /G ID x EI", 1},
        {"/Empty Do", 0},
    };
    for (const auto &[content, errors] : cases) {
        const auto page = own(pdf_load_page(ctx, document_of(content + square + "f").get(), 0));
        page->uses_blending = false;
        Calls calls;
        kx_progress progress{};
        const std::string warnings = messages_of(
            [&] { pdf_run_page(ctx, page.get(), own(new_logging_device(ctx, calls)).get(), kx_identity, &progress); });
        // The square after the unusable object must be the only thing drawn, so the failure
        // neither stops the page nor leaves a clip open.
        EXPECT_EQ(calls.log, "fill ") << content;
        EXPECT_EQ(progress.errors, errors) << content;
        EXPECT_THAT(warnings, HasSubstr(errors ? "that cannot be used" : "without content")) << content;
    }
}

TEST_F(RunTest, AContentStreamThatCannotBeDecodedCostsOnlyItself)
{
    // Makes opening a stream fail, whatever its data. It is used for page contents and for a form
    // below.
    const std::string unusable = "/Filter/FlateDecode/DecodeParms<</Predictor 10/Colors 536870913>>";
    PdfBuilder bare;
    const std::string broken = ref(bare.add_stream(unusable, "x"));
    // Decoding breaks off at the letters that are not hexadecimal digits; what was read before
    // them still paints, hence the fill in the third case.
    const std::string cut_short = ref(bare.add_stream("/Filter/ASCIIHexDecode", "302030203520352072652066 zz"));
    const std::string stroke = ref(bare.add_stream("", "0 0 5 5 re S"));
    const std::string form = ref(bare.add_stream("/Subtype/Form/BBox[0 0 9 9]" + unusable, "x"));
    const std::string square = ref(bare.add_stream("/Subtype/Form/BBox[0 0 9 9]", "0 0 5 5 re f"));
    const std::string uses_form = ref(bare.add_stream("", "/Form Do 0 0 5 5 re S"));
    const std::string annot = "/Annots[<</Subtype/Square/Rect[0 0 9 9]/AP<</N " + square + ">>>>]";
    // The first string of each pair begins with the value of Contents and can carry further page
    // entries after it, as the annotation and the resources do here. The annotation is drawn
    // although the page's own content is lost.
    const std::pair<std::string, std::string> cases[] = {
        {broken + annot, "clip( fill ) "},
        {"[" + broken + " " + stroke + "]", "stroke "},
        {"[" + cut_short + " " + stroke + "]", "fill stroke "},
        {uses_form + "/Resources<</XObject<</Form " + form + ">>>>", "clip( ) stroke "},
    };
    for (const auto &[entries, log] : cases) {
        PdfBuilder file = bare;
        file.add_page_with_contents(entries);
        Calls calls;
        // The run has to end without an error; the damage may only be told as a warning.
        messages = messages_of([&] { EXPECT_EQ(error_of([&] { run(open(file).get(), calls); }), "") << entries; });
        EXPECT_EQ(calls.log, log) << entries;
        EXPECT_THAT(messages, testing::AnyOf(HasSubstr("warning: ignoring content stream"),
                                             HasSubstr("warning: cannot load content stream part"),
                                             HasSubstr("warning: read error")))
            << entries;
    }
}

TEST_F(RunTest, StaysBalancedWhenMemoryRunsOut)
{
    form("Group", "/L BMC [1 2] 0 d" + square + "B", "/Group<</S/Transparency/I true/CS/DeviceRGB>>");
    type3_font("Shape", "10 0 0 0 8 8 d1 0 0 8 8 re f");
    type3_font("Inherits", "10 0 d0 0 0 8 8 re f");
    pattern("P", "q BT /Inherits 1 Tf (a)Tj ET");
    soft_mask("M", "/S sh");
    // Nests a mask, blending, a group, a pattern and glyphs, and leaves many states unrestored. It
    // is opened before any request is refused, so failures fall on the run alone.
    const auto doc = document_of("q /M gs /Half gs /Multiply gs /Group Do /Pattern cs /P scn" + square + "W B" +
                                 stencil + "q q q q q q q q BT /Shape 1 Tf 6 Tr [(a) 5 (a)]TJ ET");
    fail_each_allocation([&] {
        Calls calls;
        // The run may fail or get through, depending on what was refused. Either way the device
        // must have seen each scope closed.
        error_of([&] { run(doc.get(), calls); });
        EXPECT_EQ(calls.open_scopes, 0) << calls.log;
    });
}

// A clip that the stream leaves in place is popped when the run ends, and a failure held for its end, such as the
// memory that its mask ran out of, is the run's failure: refusing any one request either fails the page for want of
// memory or draws it as it is.
TEST_F(RunTest, AClipLeftInPlaceThatMemoryRanOutForFailsThePage)
{
    const auto doc = document_of("BT /C 40 Tf 7 Tr 10 30 Td (Hi) Tj ET 0 0 1 rg" + square + "f");
    const auto pixels = [&] {
        const auto pixmap = own(kx_new_pixmap_from_page_number(ctx, doc.get(), 0, kx_identity, kx_device_rgb(ctx), 0));
        return std::string{reinterpret_cast<const char *>(pixmap->samples),
                           static_cast<size_t>(pixmap->stride * pixmap->h)};
    };
    // Drawn while no request is refused, as the picture that a run reporting success has to match.
    const std::string expected = pixels();
    for (size_t request = 0;; ++request) {
        // Emptied every time, so that nothing cached by the former round saves requests and hides
        // a failure.
        kx_empty_store(ctx);
        std::string drawn;
        allocator.refuse_one_after(request);
        int code = KX_ERROR_NONE;
        messages_of([&] { code = kx::attempt(ctx, [&] { drawn = pixels(); }).code(); });
        // Tells whether the refusal was reached. Once the drawing needs fewer requests than the
        // number given, every one has had its turn and the loop ends.
        const bool refused = allocator.stop_failing();
        if (code != KX_ERROR_NONE)
            EXPECT_EQ(code, KX_ERROR_MEMORY) << "refusing request " << request;
        else
            EXPECT_EQ(drawn, expected) << "refusing request " << request;
        if (!refused)
            break;
    }
}

TEST_F(RunTest, ReportsIncompletePageAfterDrawingIt)
{
    const auto doc = document_of(square + "f");
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    page->uses_blending = false;
    // Set by hand on a page that is in fact complete, so the error can come from this flag alone.
    page->incomplete = PDF_PAGE_INCOMPLETE_ANNOTS;
    Calls calls;
    const auto dev = own(new_logging_device(ctx, calls));
    // Running only the contents does not report missing annotations; the full run below does.
    EXPECT_EQ(error_of([&] { pdf_run_page_contents(ctx, page.get(), dev.get(), kx_identity, nullptr); }), "");
    EXPECT_EQ(error_of([&] { pdf_run_page(ctx, page.get(), dev.get(), kx_identity, nullptr); }),
              "incomplete rendering");
    // Both runs wrote to one device, so the second fill shows that the page was drawn before the
    // error was raised.
    EXPECT_EQ(calls.log, "fill fill ");
}

} // namespace
} // namespace kx::test
