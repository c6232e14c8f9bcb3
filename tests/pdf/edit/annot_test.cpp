#include "helpers/pdf_builder.h"
#include "kelvo/pdf/annot.h"
#include "kelvo/pdf/form.h"

#include <cmath>

using namespace kx::test;

namespace {

class PdfAnnotTest : public PdfTest {
protected:
    /// The content of the normal appearance that loading the page gives the first annotation.
    std::string first_appearance(const std::string &annot, const std::string &catalog_entries = "")
    {
        PdfBuilder file;
        const int num = file.add(annot);
        file.add_page("", "/Annots[" + ref(num) + "]");
        file.catalog_entries = catalog_entries;
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        pdf_annot *first = pdf_first_annot(ctx, page.get());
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
    const int field = file.add("<</FT/Tx/T(f)/DA(/Cour 14 Tf 0 0 1 rg)/Q 2/Kids[4 0 R 5 0 R]>>");
    file.set(4, "<</Type/Annot/Subtype/Widget/Parent 3 0 R/Rect[0 0 50 20]>>");
    file.set(5, "<</Type/Annot/Subtype/Widget/Parent 3 0 R/Rect[0 30 50 50]/DA(/TiRo 8 Tf)/Q 1>>");
    file.set(6, "<</Type/Annot/Subtype/FreeText/Parent 3 0 R/Rect[0 60 50 80]>>");
    file.add_page("", "/Annots[4 0 R 5 0 R 6 0 R]");
    file.catalog_entries = "/AcroForm<</Fields[" + ref(field) + "]/DA(/Helv 3 Tf)>>";
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));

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
    pdf_form_put_text_color(ctx, doc.get(), field_obj, red.get());
    EXPECT_EQ(print(pdf_dict_get(ctx, field_obj, PDF_NAME(DA))), "(/Cour 14 Tf 1 0 0 rg)");
    const auto other = parse("<</DA(/MyFont 11 Tf)>>", doc.get());
    pdf_form_put_text_color(ctx, doc.get(), other.get(), red.get());
    EXPECT_EQ(print(pdf_dict_get(ctx, other.get(), PDF_NAME(DA))), "(/MyFont 11 Tf 1 0 0 rg)");
    pdf_drop_obj(ctx, field_obj);
}

TEST_F(PdfAnnotTest, DegenerateGeometryGivesFiniteBoundedAppearances)
{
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
        EXPECT_LT(drawn.size(), 4096u) << annot;
        EXPECT_THAT(drawn, Not(HasSubstr("nan"))) << annot;
        EXPECT_THAT(drawn, Not(HasSubstr("inf"))) << annot;
    }
    // The straight squiggle is one line across.
    EXPECT_THAT(first_appearance(annots[2]), HasSubstr("90 0 l\nS"));
}

TEST_F(PdfAnnotTest, TextFieldsMeasureWhatTheyWrite)
{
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
    EXPECT_THAT(tiny, Not(HasSubstr("Tj")));
    EXPECT_THAT(tiny, Not(HasSubstr("nan")));

    // CR LF is a single break.
    const std::string lines = text_field("/Ff 4096/DA(/Helv 10 Tf)/V(one\r\ntwo\rthree\nfour)");
    size_t shown = 0;
    for (size_t at = lines.find(')'); at != std::string::npos; at = lines.find(')', at + 1))
        ++shown;
    EXPECT_EQ(shown, 4u) << lines;
    EXPECT_THAT(lines, HasSubstr("11.5 TL"));
}

TEST_F(PdfAnnotTest, DeletingAnAnnotationThatAnnotsLacksStillTakesItOffThePage)
{
    PdfBuilder file;
    file.add_page("", "/Annots[<</Subtype/Square/Rect[0 0 10 10]>>]");
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    pdf_dict_del(ctx, page->obj, PDF_NAME(Annots));
    EXPECT_EQ(error_of([&] { pdf_delete_annot(ctx, page.get(), pdf_first_annot(ctx, page.get())); }), "");
    EXPECT_EQ(pdf_first_annot(ctx, page.get()), nullptr);
}
