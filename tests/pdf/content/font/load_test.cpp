#include "font_test.h"
#include "helpers/files.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

std::string type0(const std::string &entries, const std::string &descendant_entries,
                  const std::string &ordering = "Identity", const std::string &descriptor = "")
{
    return "/Subtype/Type0" + entries + "/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/Absent" +
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(" + ordering + ")>>/FontDescriptor<<" + descriptor + ">>" +
           descendant_entries + ">>]";
}

kx_font *host_font;

kx_font *give_host_font(kx_context *ctx, const char *, int, int)
{
    return kx_keep_font(ctx, host_font);
}

TEST_F(PdfFontTest, SimpleFontFollowsDifferencesAndWidths)
{
    const auto desc = load("/Subtype/Type1/BaseFont/Arial/FirstChar 65/LastChar 67/Widths[100.9 200]"
                           "/Encoding<</Differences[65/Z/uni0416 3/u1F600 255/y/z]>>");
    EXPECT_EQ(glyph_name(desc, 'A'), "Z");
    EXPECT_EQ(glyph_name(desc, '\''), "quoteright");
    EXPECT_EQ(glyph_name(desc, 255), "y");
    EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), 'B'),
              kx_encode_character(ctx, own(kx_new_base14_font(ctx, "Helvetica")).get(), 0x416));
    EXPECT_THAT((std::array{desc->cid_to_ucs['B'], desc->cid_to_ucs[3], desc->cid_to_ucs[4]}),
                ElementsAre(0x416, 0x1F600, 0xFFFD));
    EXPECT_THAT((std::array{width(desc, 'A'), width(desc, 'B'), width(desc, 'C')}), ElementsAre(100, 200, 0));
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, pdf_font_cid_to_gid(ctx, desc.get(), 'B'), 0), 0.2f);
}

TEST_F(PdfFontTest, StandardFontsBringTheirOwnEncodingAndWidths)
{
    const auto symbol = load("/Subtype/Type1/BaseFont/Symbol");
    EXPECT_EQ(glyph_name(symbol, 'a'), "alpha");
    EXPECT_EQ(symbol->cid_to_ucs['a'], 0x3B1);
    EXPECT_EQ(width(symbol, 'a'), 631);

    const auto fallback = own(pdf_load_hail_mary_font(ctx, doc.get()));
    EXPECT_EQ(width(fallback, 'A'), 667);
    EXPECT_EQ(own(pdf_load_hail_mary_font(ctx, doc.get())).get(), fallback.get());
}

TEST_F(PdfFontTest, MissingProgramsAreReplacedByStyle)
{
    const struct {
        const char *entries;
        const char *standard_font;
        bool is_substitute;
    } cases[] = {
        {"/BaseFont/Arial,Bold", "Helvetica-Bold", false},
        {"/BaseFont/Times#20New#20Roman/FontDescriptor<</Flags 1>>", "Times-Roman", false},
        {"/BaseFont/MyFont-Bold/FontDescriptor<<>>", "Helvetica-Bold", true},
        {"/BaseFont/MyFont/FontDescriptor<</Flags 67>>", "Courier-Oblique", true},
        {"/BaseFont/MyOblique/FontDescriptor<</Flags 262146/FontFile 3 0 R>>", "Times-BoldItalic", true},
    };
    file.add_stream("", "not a font");
    for (const auto &[entries, standard_font, is_substitute] : cases) {
        const auto desc = load(std::string{"/Subtype/TrueType"} + entries);
        int size = 0;
        EXPECT_EQ(desc->font->buffer->data, kx_find_base14_font_data(ctx, standard_font, &size)) << entries;
        EXPECT_EQ(desc->is_substitute(), is_substitute) << entries;
        EXPECT_EQ((desc->font->flags & KX_FONT_STRETCH) != 0, is_substitute) << entries;
    }
}

TEST_F(PdfFontTest, TrueTypeGlyphsAreFoundByCharacterOrName)
{
    const int program = file.add_stream("", read_file(KELVO_TRUETYPE_FONT));
    const auto desc = load("/Subtype/TrueType/Encoding<</BaseEncoding/MacRomanEncoding/Differences[1/uni0042]>>"
                           "/FontDescriptor<</Flags 32/FontFile2 " +
                           ref(program) + ">>");
    EXPECT_TRUE(desc->is_embedded);
    EXPECT_EQ(glyph_name(desc, 0x80), "Adieresis");
    EXPECT_EQ(glyph_name(desc, 1), "B");
    EXPECT_EQ(width(desc, 1), 666);
    EXPECT_NEAR(desc->ascent, 891, 1);
}

TEST_F(PdfFontTest, CompositeFontReadsItsMetricsAndGlyphMap)
{
    const int map = file.add_stream("", from_hex("0000 0009 0005 07"));
    const auto desc =
        load(type0("/Encoding/Identity-V", "/CIDToGIDMap " + ref(map) +
                                               "/DW 800/DW2[900 -1100]"
                                               "/W[10 20 300 1[500 600]]/W2[5[-1 2 3 -4 5 6] 30 31 -7 8 9]"));
    const auto text = own(kx_new_buffer(ctx, 0));
    const auto out = own(kx_new_output_with_buffer(ctx, text.get()));
    pdf_print_font(ctx, out.get(), desc.get());
    kx_close_output(ctx, out.get());
    EXPECT_EQ(text_of(text.get()), "fontdesc {\n\tfreetype font\n\twmode 1\n\tDW 800\n\tW {\n"
                                   "\t\t<0001> <0001> 500\n\t\t<0002> <0002> 600\n\t\t<000a> <0014> 300\n\t}\n"
                                   "\tDW2 [900 -1100]\n\tW2 {\n\t\t<0005> <0005> 2 3 -1\n\t\t<0006> <0006> 5 6 -4\n"
                                   "\t\t<001e> <001f> 8 9 -7\n\t}\n");
    const pdf_vmtx centred = pdf_lookup_vmtx(ctx, desc.get(), 2);
    EXPECT_THAT((std::array{centred.x, centred.y, centred.w}), ElementsAre(300, 900, -1100));
    EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), 3), 3);
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, 9, 0), 0.5f);
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, 8, 0), 0.8f);
}

TEST_F(PdfFontTest, ToUnicodeIsCarriedFromCodesToCids)
{
    const int encoding = file.add_stream("", "/CMapName/Identity-X begincidrange <00000010> <FFFFFFFF> 1 endcidrange");
    const int base = file.add_stream("", "beginbfrange <0000> <0020> <0030> endbfrange");
    const int text = file.add_stream("/UseCMap " + ref(base), "beginbfchar <0012> <00660069> endbfchar");
    std::string widths;
    for (int i = 0; i < 20000; ++i)
        widths += "0 65535 " + std::to_string(i) + ' ';

    const auto desc = load(type0("/Encoding " + ref(encoding) + "/ToUnicode " + ref(text), "/W[" + widths + "]"));
    int values[PDF_CMAP_MAX_VALUES];
    EXPECT_EQ(pdf_lookup_cmap_full(desc->to_unicode, 3, values), 2);
    EXPECT_EQ(pdf_lookup_cmap(desc->to_unicode, 2), 'A');
    EXPECT_EQ(pdf_lookup_cmap(desc->to_unicode, 18), -1);
    EXPECT_EQ(glyph_name(desc, 2), "A");
}

TEST_F(PdfFontTest, CjkFontsComeFromTheHost)
{
    const std::string japanese = type0("/Encoding/90ms-RKSJ-H", "/W[264[700]]", "Japan1");
    EXPECT_EQ(error_of([&] { load(japanese).reset(); }), "cannot find builtin CJK font");

    const auto font = own(host_font = kx_new_font_from_file(ctx, nullptr, KELVO_TRUETYPE_FONT, 0, false));
    kx_install_load_system_font_funcs(ctx, nullptr, give_host_font, nullptr);
    const auto desc = load(japanese);
    EXPECT_EQ(glyph_name(desc, pdf_lookup_cmap(desc->encoding, 'A')), "A");
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, font.get(), kx_encode_character(ctx, font.get(), 'A'), 0), 0.7f);

    const auto disguised = load("/Subtype/TrueType/BaseFont/#CB#CE#CC#E5/Encoding/WinAnsiEncoding"
                                "/FontDescriptor<</FontName(x)/Flags 4>>");
    EXPECT_EQ(pdf_lookup_cmap(disguised->to_unicode, pdf_lookup_cmap(disguised->encoding, 0xCBCE)), 0x5B8B);
}

TEST_F(PdfFontTest, Type3FontRecordsItsGlyphs)
{
    const int square = file.add_stream("", "500 0 0 0 400 400 d1 0 0 400 400 re f");
    Ref<pdf_font_desc> desc;
    EXPECT_THAT(messages_of([&] {
                    desc =
                        load("/FontMatrix[.002 0 0 .002 0 0]/FontBBox[0 0 500 500]/FirstChar 1/LastChar 1/Widths[250]"
                             "/Encoding<</Differences[1/box]>>/CharProcs<</box " +
                             ref(square) + ">>");
                }),
                HasSubstr("guessing type3."));
    EXPECT_EQ(width(desc, 1), 500);
    EXPECT_EQ(desc->cid_to_ucs[1], 0xFFFD);
    EXPECT_EQ(desc->cid_to_ucs['x'], 'x');
    doc.reset();
    EXPECT_NE(desc->font->type3->lists[1], nullptr);
    EXPECT_FLOAT_EQ(kx_bound_glyph(ctx, desc->font, 1, kx_identity).x1, 0.8f);
}

TEST_F(PdfFontTest, RefusesIncompleteDictionaries)
{
    const std::pair<std::string, const char *> cases[] = {
        {"/Subtype/Type0", "cid font is missing descendant fonts"},
        {"/DescendantFonts[]", "unknown cid font type"},
        {"/DescendantFonts[<</Subtype/CIDFontType0>>]", "cid font is missing info"},
        {type0("", ""), "font missing encoding"},
        {"/Encoding/H/DescendantFonts[<</Subtype/CIDFontType0/CIDSystemInfo<<>>>>]", "missing font descriptor"},
        {"/Subtype/Type3", "Type3 font missing Encoding"},
        {"/Subtype/Type3/Encoding/X", "Type3 font missing Widths"},
        {"/Subtype/Type3/Encoding/X/Widths[]", "Type3 font missing CharProcs"},
        {"/BaseFont/Absent", "cannot find builtin font: 'Absent'"},
    };
    for (const auto &broken : cases)
        EXPECT_EQ(error_of([&] { load(broken.first).reset(); }), broken.second);
}

TEST_F(PdfFontTest, LoadingSurvivesRunningOutOfMemory)
{
    const std::string text = "/ToUnicode " + ref(file.add_stream("", "beginbfchar <01> <00660069> endbfchar"));
    const int glyph = file.add_stream("", "1 0 d0");
    const int fonts[] = {
        file.add("<</Subtype/Type1/BaseFont/Courier" + text + ">>"),
        file.add("<<" + type0("/Encoding/Identity-V" + text, "/W[1[2]]/W2[1[2 3 4]]") + ">>"),
        file.add("<</Subtype/Type3/Widths[1]/Encoding/MacRomanEncoding/CharProcs<</a " + ref(glyph) + ">>>>"),
    };
    for (const int font : fonts) {
        fail_each_allocation([&] {
            const auto fresh = open(file);
            pdf_drop_font(ctx, pdf_load_font(ctx, fresh.get(), nullptr, parse(ref(font), fresh.get()).get(), 0));
        });
    }
}

} // namespace
} // namespace kx::test
