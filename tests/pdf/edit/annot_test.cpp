/*
 * Builds small PDFs in memory, loads a page from them and checks what the library makes of its
 * annotations: the appearance streams, the values read back and the files saved. Loading is what
 * matters, because an annotation without a usable appearance is given one when its page is loaded.
 * The shared helper runs that path for a single annotation written as PDF source and returns the
 * content stream, which the tests then search for operators and numbers. One test instead creates
 * annotations through the setters, saves the document and opens it again, twice over, so that what
 * was written has to survive being read.
 */
#include "helpers/files.h"
#include "helpers/pdf_builder.h"
#include "kelvo/pdf/annot.h"
#include "kelvo/pdf/form.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

using namespace kx::test;

namespace {

class PdfAnnotTest : public PdfTest {
protected:
    /// The content of the normal appearance that loading the page gives the first annotation.
    std::string first_appearance(const std::string &annot, const std::string &catalog_entries = "")
    {
        // The annotation becomes an object of its own, so that /Annots can refer to it by number.
        // The catalog entries have to be in place before open, which turns the builder into a
        // document.
        PdfBuilder file;
        const int num = file.add(annot);
        file.add_page("", "/Annots[" + ref(num) + "]");
        file.catalog_entries = catalog_entries;
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        pdf_annot *first = pdf_first_annot(ctx, page.get());
        // The marker stands for an annotation that was left without an appearance. The table of
        // subtypes at the end compares against this exact text, so the two have to change
        // together.
        if (!first || !first->ap)
            return "(none)";
        return data_of(doc.get(), pdf_to_num(ctx, first->ap));
    }
};

} // namespace

TEST_F(PdfAnnotTest, DefaultAppearanceTakesTheOperandsOfItsOwnOperator)
{
    struct Case {
        const char *text;
        const char *font;
        float size;
        std::array<float, 3> color;
    };
    // Fill operators set the colour and stroking ones do not: "1 0 0 RG" leaves the text black. A
    // grey is spread over three components, so ".5 g" gives .5 .5 .5. The four operands of K must
    // not be taken for those of the "0 g" that follows, and a font name that is not known, as
    // /Other, is read as Helv with its size kept.
    const Case cases[] = {
        {"/Helv 9 Tf", "Helv", 9, {0, 0, 0}},
        {"1 0 0 RG /Helv 9 Tf", "Helv", 9, {0, 0, 0}},
        {"0 0 0 1 k /Helv 9 Tf", "Helv", 9, {0, 0, 0}},
        {"/TiRo 12 Tf 1 0 0 rg", "TiRo", 12, {1, 0, 0}},
        {".5 g /Cour 7 Tf", "Cour", 7, {.5f, .5f, .5f}},
        {"/ZaDb 0 Tf 0 0 1 1 K 0 g", "ZaDb", 0, {0, 0, 0}},
        {"/Other 5 Tf", "Helv", 5, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The starting values match no expected result, so an output that the parser leaves
        // untouched fails the comparison.
        const char *font = nullptr;
        float size = -1;
        float color[3] = {-1, -1, -1};
        pdf_parse_default_appearance(ctx, c.text, &font, &size, color);
        EXPECT_STREQ(font, c.font) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
        EXPECT_THAT(color, testing::ElementsAreArray(c.color)) << c.text;
    }
}

TEST_F(PdfAnnotTest, WidgetsInheritTheirFieldsLookAndOthersDoNot)
{
    PdfBuilder file;
    // The references in these objects are plain literals: they count on the field getting number
    // 3, with its widgets at 4 and 5 and the free text at 6. Adding another object before the
    // field would break them.
    const int field = file.add("<</FT/Tx/T(f)/DA(/Cour 14 Tf 0 0 1 rg)/Q 2/Kids[4 0 R 5 0 R]>>");
    file.set(4, "<</Type/Annot/Subtype/Widget/Parent 3 0 R/Rect[0 0 50 20]>>");
    file.set(5, "<</Type/Annot/Subtype/Widget/Parent 3 0 R/Rect[0 30 50 50]/DA(/TiRo 8 Tf)/Q 1>>");
    file.set(6, "<</Type/Annot/Subtype/FreeText/Parent 3 0 R/Rect[0 60 50 80]>>");
    file.add_page("", "/Annots[4 0 R 5 0 R 6 0 R]");
    file.catalog_entries = "/AcroForm<</Fields[" + ref(field) + "]/DA(/Helv 3 Tf)>>";
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));

    // The first widget has no /DA or /Q and takes both from the field. The second has its own, and
    // its /DA replaces the field's as a whole: it names no colour, so blue is 0 and not the
    // field's 1. The free text also has a /Parent, but that is not followed; it falls back to the
    // /DA of the form, Helv 3, and to quadding 0.
    const std::tuple<const char *, float, float, int> expected[] = {
        {"Cour", 14, 1, 2}, {"TiRo", 8, 0, 1}, {"Helv", 3, 0, 0}};
    pdf_annot *annot = pdf_first_annot(ctx, page.get());
    for (const auto &[font, size, blue, quadding] : expected) {
        ASSERT_NE(annot, nullptr);
        const char *got_font;
        float got_size, color[3];
        pdf_annot_default_appearance(ctx, annot, &got_font, &got_size, color);
        EXPECT_STREQ(got_font, font);
        EXPECT_EQ(got_size, size);
        EXPECT_EQ(color[2], blue);
        EXPECT_EQ(pdf_annot_quadding(ctx, annot), quadding);
        annot = pdf_next_annot(ctx, annot);
    }

    // The field's colour reaches the text of its widget, and a new colour keeps the font of the field.
    const std::string drawn = data_of(doc.get(), pdf_to_num(ctx, pdf_first_annot(ctx, page.get())->ap));
    EXPECT_THAT(drawn, HasSubstr("0 0 1 rg"));
    EXPECT_THAT(drawn, HasSubstr("/Cour 14 Tf"));
    const auto red = parse("[1 0 0]", doc.get());
    pdf_obj *field_obj = pdf_load_object(ctx, doc.get(), field);
    // The colour is rewritten inside the field's own /DA string: "0 0 1 rg" gives way to "1 0 0
    // rg", while font and size stay.
    pdf_form_put_text_color(ctx, doc.get(), field_obj, red.get());
    EXPECT_EQ(print(pdf_dict_get(ctx, field_obj, PDF_NAME(DA))), "(/Cour 14 Tf 1 0 0 rg)");
    // The font name has to be carried over as written. Reading the string with the fallback seen
    // for /Other and writing the result back would turn /MyFont into /Helv.
    const auto other = parse("<</DA(/MyFont 11 Tf)>>", doc.get());
    pdf_form_put_text_color(ctx, doc.get(), other.get(), red.get());
    EXPECT_EQ(print(pdf_dict_get(ctx, other.get(), PDF_NAME(DA))), "(/MyFont 11 Tf 1 0 0 rg)");
    // The field was loaded into a plain pointer, not a wrapper from own or parse, so its reference
    // is dropped by hand once the last check has used it.
    pdf_drop_obj(ctx, field_obj);
}

TEST_F(PdfAnnotTest, DegenerateGeometryGivesFiniteBoundedAppearances)
{
    // A line whose ends meet has no direction for its arrowheads, and quads of no height give a
    // squiggle no amplitude. The height of 1e-30 is not zero, so a test for zero alone would not
    // catch it. The last two have too few points to join: one in the ink stroke, none in the
    // polygon.
    const char *annots[] = {
        "<</Subtype/Line/Rect[0 0 20 20]/L[10 10 10 10]/LE[/OpenArrow/ClosedArrow]/C[1 0 0]>>",
        "<</Subtype/Squiggly/Rect[0 0 90 10]/QuadPoints[0 5 90 5 0 5 90 5]/C[0 0 1]>>",
        "<</Subtype/Squiggly/Rect[0 0 90 10]/QuadPoints[0 1e-30 90 1e-30 0 0 90 0]/C[0 0 1]>>",
        "<</Subtype/Highlight/Rect[0 0 10 10]/QuadPoints[5 5 5 5 5 5 5 5]/C[1 1 0]>>",
        "<</Subtype/Ink/Rect[0 0 10 10]/InkList[[5 5]]>>",
        "<</Subtype/Polygon/Rect[0 0 10 10]/Vertices[]>>",
    };
    for (const char *annot : annots) {
        const std::string drawn = first_appearance(annot);
        // The bound catches a squiggle whose step shrinks with its height: crossing 90 units in
        // steps near 1e-30 would write segments practically without end.
        EXPECT_LT(drawn.size(), 4096u) << annot;
        EXPECT_THAT(drawn, Not(HasSubstr("nan"))) << annot;
        EXPECT_THAT(drawn, Not(HasSubstr("inf"))) << annot;
    }
    // The straight squiggle is one line across.
    EXPECT_THAT(first_appearance(annots[2]), HasSubstr("90 0 l\nS"));
}

TEST_F(PdfAnnotTest, TextFieldsMeasureWhatTheyWrite)
{
    // A font size of 0 asks for a size fitted to the field. Fields that bring no /DA of their own
    // get this one.
    const std::string catalog = "/AcroForm<</DA(/Helv 0 Tf 0 g)>>";
    const auto text_field = [&](const std::string &entries) {
        return first_appearance("<</Type/Annot/Subtype/Widget/FT/Tx/Rect[0 0 100 20]" + entries + ">>", catalog);
    };
    // Ten em dashes are ten ems wide: the size is the 96 points within the margins over ten.
    EXPECT_THAT(text_field("/V<FEFF2014201420142014201420142014201420142014>"), HasSubstr("/Helv 9.6 Tf"));
    // With no text, the size is the height of the box.
    EXPECT_THAT(text_field("/V()"), HasSubstr("/Helv 20 Tf"));
    // A box smaller than its margins gets no text.
    const std::string tiny =
        first_appearance("<</Type/Annot/Subtype/Widget/FT/Tx/Rect[0 0 3 3]/MK<</BC[0]>>/V(x)>>", catalog);
    // Tj is the operator that shows a string, so its absence means that no text is drawn.
    EXPECT_THAT(tiny, Not(HasSubstr("Tj")));
    EXPECT_THAT(tiny, Not(HasSubstr("nan")));

    // CR LF is a single break.
    const std::string lines = text_field("/Ff 4096/DA(/Helv 10 Tf)/V(one\r\ntwo\rthree\nfour)");
    // A shown string ends in one closing parenthesis and none of the four words contains any, so
    // counting them counts the lines. Taking CR LF for two breaks would add an empty line and give
    // five. The flag 4096 makes the field multi-line.
    size_t shown = 0;
    for (size_t at = lines.find(')'); at != std::string::npos; at = lines.find(')', at + 1))
        ++shown;
    EXPECT_EQ(shown, 4u) << lines;
    // The line spacing at size 10 is 11.5, which is 1.15 times the size.
    EXPECT_THAT(lines, HasSubstr("11.5 TL"));
}

TEST_F(PdfAnnotTest, DeletingAnAnnotationThatAnnotsLacksStillTakesItOffThePage)
{
    PdfBuilder file;
    file.add_page("", "/Annots[<</Subtype/Square/Rect[0 0 10 10]>>]");
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    // The loaded page keeps its own chain of annotations, so the square is still found after the
    // array has gone from the page object. Deleting it then has no array entry to remove but must
    // still unlink it from the chain.
    pdf_dict_del(ctx, page->obj, PDF_NAME(Annots));
    EXPECT_EQ(error_of([&] { pdf_delete_annot(ctx, page.get(), pdf_first_annot(ctx, page.get())); }), "");
    EXPECT_EQ(pdf_first_annot(ctx, page.get()), nullptr);
}

namespace {

std::string saved(kx_context *ctx, pdf_document *doc)
{
    // The output writes into the buffer and is declared after it, so it is released first.
    const auto buffer = kx::Ref{ctx, kx_new_buffer(ctx, 0)};
    const auto out = kx::Ref{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
    pdf_write_document(ctx, doc, out.get(), nullptr);
    // Closing completes the output, so it has to come before the buffer is read.
    kx_close_output(ctx, out.get());
    // The length is passed because a PDF can hold zero bytes, at which a plain C string would end.
    return std::string{reinterpret_cast<const char *>(buffer->data), buffer->len};
}

/// Each kind that gets an appearance, with what it needs to draw one.
void add_every_kind(kx_context *ctx, pdf_page *page)
{
    const float red[3] = {1, 0, 0};
    const float yellow[3] = {1, 1, 0};
    // The contents are set to the name of the kind, which lets the test below compare them after
    // reopening without a table of its own.
    const auto add = [&](pdf_annot_kind kind, kx_rect rect) {
        pdf_annot *annot = pdf_create_annot(ctx, page, kind);
        pdf_set_annot_rect(ctx, annot, rect);
        pdf_set_annot_color(ctx, annot, 3, red);
        pdf_set_annot_contents(ctx, annot, pdf_string_from_annot_type(ctx, kind));
        return annot;
    };
    const char *icons[] = {"Comment", "Key",       "Help", "Paragraph", "Graph",
                           "PushPin", "Paperclip", "Tag",  "Speaker",   "Mic"};
    // The icons stand in a row, 20 wide with gaps of 5. The first eight are text notes and the
    // last two, "Speaker" and "Mic", are sounds. "Comment" has to stay first, since the test looks
    // for it on the first annotation.
    for (int i = 0; i < 10; ++i) {
        const float x = 10 + 25 * static_cast<float>(i);
        pdf_set_annot_icon_name(ctx, add(i < 8 ? PDF_ANNOT_TEXT : PDF_ANNOT_SOUND, {x, 10, x + 20, 30}), icons[i]);
    }
    pdf_set_annot_icon_name(ctx, add(PDF_ANNOT_FILE_ATTACHMENT, {260, 10, 280, 30}), "Paperclip");
    pdf_set_annot_icon_name(ctx, add(PDF_ANNOT_STAMP, {10, 40, 200, 90}), "NotForPublicRelease");
    pdf_set_annot_icon_name(ctx, add(PDF_ANNOT_STAMP, {210, 40, 290, 90}), "Approved");

    pdf_annot *line = add(PDF_ANNOT_LINE, {10, 100, 100, 150});
    pdf_set_annot_line(ctx, line, {20, 110}, {90, 140});
    pdf_set_annot_line_ending_styles(ctx, line, PDF_ANNOT_LE_CLOSED_ARROW, PDF_ANNOT_LE_SQUARE);
    pdf_set_annot_interior_color(ctx, line, 3, yellow);
    pdf_set_annot_border(ctx, line, 2);
    pdf_set_annot_interior_color(ctx, add(PDF_ANNOT_SQUARE, {110, 100, 150, 150}), 3, yellow);
    pdf_set_annot_border(ctx, add(PDF_ANNOT_CIRCLE, {160, 100, 220, 150}), 3);
    const kx_point corners[] = {{230, 100}, {290, 110}, {270, 150}};
    // An empty rectangle is passed for the shapes defined by points, here and for the polyline,
    // the marks and the ink. The check that the drawing lies inside the rectangle therefore needs
    // one that follows from the points.
    pdf_set_annot_vertices(ctx, add(PDF_ANNOT_POLYGON, {}), 3, corners);
    const kx_point zigzag[] = {{10, 160}, {40, 200}, {70, 165}};
    pdf_set_annot_vertices(ctx, add(PDF_ANNOT_POLY_LINE, {}), 3, zigzag);
    const pdf_annot_kind marks[] = {PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE, PDF_ANNOT_STRIKE_OUT, PDF_ANNOT_SQUIGGLY};
    for (int i = 0; i < 4; ++i) {
        const float y = 160 + 12 * static_cast<float>(i);
        const kx_quad quad{{80, y}, {200, y}, {80, y + 10}, {200, y + 10}};
        pdf_set_annot_quad_points(ctx, add(marks[i], {}), 1, &quad);
    }
    add(PDF_ANNOT_CARET, {210, 160, 230, 180});
    // The points of both strokes lie in one array: the first three belong to the first stroke and
    // the other two to the second. The counts must add up to the number of points.
    const int counts[] = {3, 2};
    const kx_point strokes[] = {{240, 160}, {260, 200}, {280, 170}, {240, 190}, {285, 195}};
    pdf_set_annot_ink_list(ctx, add(PDF_ANNOT_INK, {}), 2, counts, strokes);
    pdf_annot *free_text = add(PDF_ANNOT_FREE_TEXT, {10, 210, 290, 290});
    // This replaces the contents given by add, so the test below leaves free text out of its
    // comparison. The text mixes an em dash and a euro sign, as UTF-8, with a CR LF break.
    pdf_set_annot_contents(ctx, free_text, "Free text \xe2\x80\x94 \xe2\x82\xac 5,\r\nover lines");
    pdf_set_annot_default_appearance(ctx, free_text, "TiRo", 12, red);
    pdf_set_annot_quadding(ctx, free_text, 1);
}

} // namespace

TEST_F(PdfAnnotTest, EveryKindIsMadeSavedReopenedAndDrawnInsideItsRectangle)
{
    PdfBuilder file;
    // The quarter turn makes the page 300 wide and 400 high. The coordinates used stay at or below
    // 290, so they fit either way round, and a mix-up of the axes shows in the bounds checks.
    file.media_box = "[0 0 400 300]";
    file.add_page("", "/Rotate 90");
    std::string bytes;
    {
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        add_every_kind(ctx, page.get());
        bytes = saved(ctx, doc.get());
    }
    // The appearances are made when the page is loaded again.
    for (int round = 0; round < 2; ++round) {
        const auto doc = open(bytes);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        const float margin = 2;
        int count = 0;
        for (pdf_annot *annot = pdf_first_annot(ctx, page.get()); annot; annot = pdf_next_annot(ctx, annot), ++count) {
            const char *kind = pdf_string_from_annot_type(ctx, pdf_annot_type(ctx, annot));
            ASSERT_NE(annot->ap, nullptr) << kind;
            if (pdf_annot_type(ctx, annot) != PDF_ANNOT_FREE_TEXT) {
                EXPECT_STREQ(pdf_annot_contents(ctx, annot), kind);
            }
            int n;
            float color[4];
            pdf_annot_color(ctx, annot, &n, color);
            EXPECT_EQ(n, 3) << kind;
            EXPECT_EQ(color[0], 1) << kind;

            // The device grows this rectangle by what is drawn. It starts empty, so an appearance
            // that draws nothing is caught below, and the device is closed before the result is
            // read.
            kx_rect ink = kx_empty_rect;
            const auto device = own(kx_new_bbox_device(ctx, &ink));
            // The identity matrix keeps the drawing in the space of pdf_bound_annot, so the two
            // rectangles can be compared directly.
            kx_run_annot(ctx, annot, device.get(), kx_identity, nullptr);
            kx_close_device(ctx, device.get());
            const kx_rect rect = pdf_bound_annot(ctx, annot);
            EXPECT_FALSE(kx_is_empty_rect(ink)) << kind;
            // A little overhang is allowed on each side: a rectangle starting at 10 accepts ink
            // from 8 on.
            EXPECT_GE(ink.x0, rect.x0 - margin) << kind;
            EXPECT_GE(ink.y0, rect.y0 - margin) << kind;
            EXPECT_LE(ink.x1, rect.x1 + margin) << kind;
            EXPECT_LE(ink.y1, rect.y1 + margin) << kind;
        }
        // Ten icons, an attachment, two stamps, five lines and shapes, four marks, a caret, an ink
        // and a free text. A kind added to add_every_kind changes this number.
        EXPECT_EQ(count, 25);

        // There is a single line annotation, placed after the icons and stamps, and the walk stops
        // there.
        pdf_annot *line = pdf_first_annot(ctx, page.get());
        while (pdf_annot_type(ctx, line) != PDF_ANNOT_LINE)
            line = pdf_next_annot(ctx, line);
        kx_point start, end;
        pdf_annot_line(ctx, line, &start, &end);
        // Coordinates are written to the file as decimal text and read back as floats, so they are
        // compared with a tolerance.
        EXPECT_NEAR(start.x, 20, 1e-3);
        EXPECT_NEAR(end.y, 140, 1e-3);
        EXPECT_EQ(pdf_annot_line_end_style(ctx, line), PDF_ANNOT_LE_SQUARE);
        EXPECT_EQ(pdf_annot_border(ctx, line), 2);
        EXPECT_STREQ(pdf_annot_icon_name(ctx, pdf_first_annot(ctx, page.get())), "Comment");

        bytes = saved(ctx, doc.get());
        const TempFolder folder;
        write_file(folder / "annots.pdf", bytes);
        // An independent tool checks the structure of the saved file, so qpdf has to be installed.
        // Its status is 0 when it has neither errors nor warnings to report.
        EXPECT_EQ(folder.run("qpdf --check annots.pdf").status, 0) << round;
    }
}

TEST_F(PdfAnnotTest, AStateThatIsNoStreamGetsANewAppearance)
{
    PdfBuilder file;
    // /AS picks the state On, but that entry is a plain dictionary and cannot be drawn. Having an
    // /AP is thus not enough to keep the annotation from being given a new appearance.
    const int annot = file.add("<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/C[1 0 0]/AS/On/AP<</N<</On<</X 1>>>>>>>>");
    file.add_page("", "/Annots[" + ref(annot) + "]");
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    pdf_annot *square = pdf_first_annot(ctx, page.get());
    ASSERT_NE(square->ap, nullptr);
    EXPECT_TRUE(pdf_is_stream(ctx, square->ap));
    EXPECT_THAT(data_of(doc.get(), pdf_to_num(ctx, square->ap)), HasSubstr("1 0 0 RG"));
}

TEST_F(PdfAnnotTest, ShapesAndMarksWriteTheirWorkedContent)
{
    // The expected numbers follow from the geometry. A border of 2 insets the square by 2 on each
    // side, so 100 by 50 becomes 96 by 46. The open arrow starts 8.8 along the line and 4.5 to
    // either side of it. The underline of a quad 10 high is .625 thick, a sixteenth. Opacity has
    // no operator of its own in a content stream, hence the graphics state for the highlight. The
    // tiny rectangles show that lines and marks are placed by their points.
    const std::pair<const char *, const char *> cases[] = {
        {"<</Subtype/Line/Rect[0 0 1 1]/L[100 100 200 100]/C[0 0 1]>>", "1 w\n0 0 1 RG\n100 100 m\n200 100 l\nS\n"},
        {"<</Subtype/Line/Rect[0 0 1 1]/L[100 100 200 100]/LE[/OpenArrow/None]>>",
         "108.8 104.5 m\n100 100 l\n108.8 95.5"},
        {"<</Subtype/Square/Rect[0 0 100 50]/BS<</W 2>>/C[1 0 0]>>", "2 2 96 46 re\ns"},
        {"<</Subtype/Underline/Rect[0 0 1 1]/QuadPoints[0 10 100 10 0 0 100 0]/C[0 0 1]>>", ".625 w"},
        {"<</Subtype/Highlight/Rect[0 0 1 1]/QuadPoints[0 10 100 10 0 0 100 0]/C[1 1 0]/CA .5>>", "/H gs"},
    };
    for (const auto &[annot, content] : cases)
        EXPECT_THAT(first_appearance(annot), HasSubstr(content)) << annot;
}

TEST_F(PdfAnnotTest, MadeAppearancesStrokeOnlyWithAColourAndAWidth)
{
    const std::string shapes[] = {
        "/Subtype/Square",
        "/Subtype/Circle",
        "/Subtype/Line/L[10 10 90 90]/LE[/Circle/OpenArrow]",
        "/Subtype/Polygon/Vertices[10 10 90 10 50 90]",
        "/Subtype/PolyLine/Vertices[10 10 90 10 50 90]",
        "/Subtype/Ink/InkList[[10 10 90 90]]",
    };
    // Splits the content at white space and keeps the words that begin with a letter. Numbers and
    // names such as /H drop out, and comparing whole words keeps RG or re from passing for a
    // stroke.
    const auto operators_of = [](const std::string &content) {
        std::istringstream words{content};
        std::set<std::string> found;
        for (std::string word; words >> word;) {
            // The cast is needed because isalpha is undefined for negative values, which a plain
            // char can hold.
            if (std::isalpha(static_cast<unsigned char>(word[0])))
                found.insert(word);
        }
        return found;
    };
    // The path operators that stroke, including those that fill as well. A bare f is not among
    // them, which is what the last check relies on.
    const std::set<std::string> strokes{"S", "s", "b", "B", "b*", "B*"};
    const auto strokes_something = [&](const std::string &content) {
        return std::ranges::any_of(operators_of(content), [&](const std::string &op) { return strokes.contains(op); });
    };
    for (const std::string &shape : shapes) {
        // The dictionary is left open here, and each use adds its entries and the closing
        // brackets.
        const std::string annot = "<<" + shape + "/Rect[0 0 100 100]";
        EXPECT_TRUE(strokes_something(first_appearance(annot + "/C[1 0 0]>>"))) << shape;
        // Either lack is enough to prevent the stroke: no colour, where an empty /C counts as
        // none, or a width of zero, given through /Border or /BS.
        for (const char *without : {"", "/C[1 0 0]/Border[0 0 0]", "/C[1 0 0]/BS<</W 0>>", "/C[]", "/Border[0 0 0]"})
            EXPECT_FALSE(strokes_something(first_appearance(annot + without + ">>"))) << shape << without;
    }
    // The inside is filled all the same.
    const std::string filled = first_appearance("<</Subtype/Circle/Rect[0 0 100 100]/IC[0 0 1]/Border[0 0 0]>>");
    EXPECT_TRUE(operators_of(filled).contains("f")) << filled;
    EXPECT_FALSE(strokes_something(filled)) << filled;
}

TEST_F(PdfAnnotTest, DatesReadAndWriteInUniversalTime)
{
    // Missing parts take their lowest value, so "2019" is midnight on 1 January. The offset is
    // subtracted to reach universal time: 05:06:07 at +01'30' is 03:36:07, or 12967 seconds after
    // the 1551657600 of that day. The last date lies one second before 1970, so its -1 is a real
    // time.
    const std::pair<const char *, int64_t> cases[] = {
        {"(D:2019)", 1546300800},
        {"(D:20190304)", 1551657600},
        {"(D:20190304050607+01'30')", 1551670567},
        {"(D:19691231235959Z)", -1},
    };
    for (const auto &[date, seconds] : cases) {
        PdfBuilder file;
        file.add_page("", "/Annots[<</Subtype/Square/Rect[0 0 1 1]/M" + std::string{date} + ">>]");
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        pdf_annot *annot = pdf_first_annot(ctx, page.get());
        EXPECT_EQ(pdf_annot_modification_date(ctx, annot), seconds) << date;
        // Zero is a date like any other and is written out as the start of 1970, replacing the old
        // entry.
        pdf_set_annot_modification_date(ctx, annot, 0);
        EXPECT_EQ(print(pdf_dict_get(ctx, annot->obj, PDF_NAME(M))), "(D:19700101000000Z)");
    }
}

TEST_F(PdfAnnotTest, OnlyMarkupAndTextAndChoiceFieldsGetAnAppearanceMadeWhenTheyHaveNone)
{
    const std::string marks = "/QuadPoints[0 10 10 10 0 0 10 0]";
    // Buttons get nothing in any of their forms: 65536 flags a push button, 32768 a radio button,
    // and the one without flags is a check box. Signatures are left alone too.
    const struct {
        std::string entries;
        bool made;
    } cases[] = {
        {"/Subtype/Text", true},
        {"/Subtype/FileAttachment", true},
        {"/Subtype/Sound", true},
        {"/Subtype/FreeText/DA(/Helv 10 Tf 0 g)", true},
        {"/Subtype/Line/L[1 1 9 9]", true},
        {"/Subtype/Square", true},
        {"/Subtype/Circle", true},
        {"/Subtype/Polygon/Vertices[1 1 9 1 5 9]", true},
        {"/Subtype/PolyLine/Vertices[1 1 9 1 5 9]", true},
        {"/Subtype/Highlight" + marks, true},
        {"/Subtype/Underline" + marks, true},
        {"/Subtype/Squiggly" + marks, true},
        {"/Subtype/StrikeOut" + marks, true},
        {"/Subtype/Stamp", true},
        {"/Subtype/Caret", true},
        {"/Subtype/Ink/InkList[[1 1 9 9]]", true},
        {"/Subtype/Widget/FT/Tx/V(a)/DA(/Helv 10 Tf 0 g)", true},
        {"/Subtype/Widget/FT/Ch/V(a)/DA(/Helv 10 Tf 0 g)", true},
        {"/Subtype/Widget/FT/Btn/Ff 65536", false},
        {"/Subtype/Widget/FT/Btn/V/Yes/AS/Yes", false},
        {"/Subtype/Widget/FT/Btn/Ff 32768/V/A", false},
        {"/Subtype/Widget/FT/Sig", false},
        {"/Subtype/Movie", false},
        {"/Subtype/Screen", false},
        {"/Subtype/Watermark", false},
        {"/Subtype/3D", false},
    };
    // Rectangle and colour are the same for all cases, so the outcome depends on the subtype and
    // its own entries.
    for (const auto &[entries, made] : cases)
        EXPECT_EQ(first_appearance("<</Type/Annot/Rect[0 0 10 10]/C[1 0 0]" + entries + ">>") != "(none)", made)
            << entries;
}
