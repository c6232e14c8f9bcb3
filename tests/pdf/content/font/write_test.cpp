/*
 * Adds fonts to a PDF document and checks what was written, either by printing the new object or
 * by loading it back and comparing glyphs, Unicode values and widths with the source font. The
 * fixture opens a document that most tests write into, and holds a standard font and a TrueType
 * file to cover both the named and the embedded case. The last test calls the writers of width
 * arrays and ToUnicode maps directly.
 */
#include "pdf/content/font/write.h"

#include "font_test.h"
#include "helpers/files.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

class FontWritingTest : public PdfFontTest {
protected:
    FontWritingTest() { doc = open(file); }

    // Takes over the reference that an add function returns. Printing by object number shows what
    // the document itself holds.
    std::string text_of_object(pdf_obj *added) { return print(doc.get(), pdf_to_num(ctx, own(added).get())); }

    Ref<kx_font> helvetica = own(kx_new_base14_font(ctx, "Helvetica"));
    Ref<kx_font> truetype = own(kx_new_font_from_file(ctx, nullptr, KELVO_TRUETYPE_FONT, 0, false));
};

TEST_F(FontWritingTest, StandardFontsAreOnlyNamedAndAddedOnce)
{
    const auto latin = own(pdf_add_simple_font(ctx, doc.get(), helvetica.get(), PDF_SIMPLE_ENCODING_LATIN));
    // Counted after the first add, so that the second must find the existing object and leave the
    // count alone.
    const int count = pdf_count_objects(ctx, doc.get());
    EXPECT_EQ(text_of_object(pdf_add_simple_font(ctx, doc.get(), helvetica.get(), PDF_SIMPLE_ENCODING_LATIN)),
              "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    EXPECT_EQ(pdf_count_objects(ctx, doc.get()), count);
    // Greek has no encoding name of its own here, so its glyph names are listed, from code 160 on.
    EXPECT_THAT(text_of_object(pdf_add_simple_font(ctx, doc.get(), helvetica.get(), PDF_SIMPLE_ENCODING_GREEK)),
                HasSubstr("/Differences[160/nonbreakingspace/"));
    EXPECT_THAT(
        error_of([&] { pdf_add_cid_font(ctx, doc.get(), own(kx_new_type3_font(ctx, "T", kx_identity)).get()); }),
        HasSubstr("cannot embed"));
}

TEST_F(FontWritingTest, AddedFontsLoadWithTheSameGlyphsTextAndAdvances)
{
    constexpr int zhe = 0x416;
    for (kx_font *font : {helvetica.get(), truetype.get()}) {
        // The glyph and advance of the source font are the reference for both written forms.
        // Widths in a PDF are thousandths of the font size, hence the factor, and may be rounded,
        // hence the tolerance of 1 below.
        const int glyph = kx_encode_character(ctx, font, zhe);
        const float advance = kx_advance_glyph(ctx, font, glyph, 0) * 1000;

        const auto simple = load(own(pdf_add_simple_font(ctx, doc.get(), font, PDF_SIMPLE_ENCODING_CYRILLIC)).get());
        const int code = pdf_cyrillic_from_unicode(zhe);
        EXPECT_EQ(pdf_font_cid_to_gid(ctx, simple.get(), code), glyph);
        EXPECT_EQ(simple->cid_to_ucs[code], zhe);
        EXPECT_NEAR(width(simple, code), advance, 1);

        // In the composite font the glyph number serves as the CID, so widths and Unicode values
        // are looked up by glyph and not by character code.
        const auto composite = load(own(pdf_add_cid_font(ctx, doc.get(), font)).get());
        EXPECT_EQ(text_of(composite->font->buffer), text_of(font->buffer));
        EXPECT_EQ(pdf_lookup_cmap(composite->to_unicode, glyph), zhe);
        EXPECT_NEAR(width(composite, glyph), advance, 1);
    }
}

TEST_F(FontWritingTest, FontsShareADictionaryOnlyWhenTheyWouldWriteTheSameOne)
{
    const std::string program = ref(file.add_stream("", read_file(KELVO_TRUETYPE_FONT)));
    const auto font_with = [&](const std::string &widths) {
        return load("/Type/Font/Subtype/TrueType/BaseFont/Shared/FirstChar 65/LastChar 66/Widths[" + widths +
                    "]/FontDescriptor<</Flags 32/FontFile2 " + program + ">>");
    };
    // All three share one font program. Only the width of B differs in the last, which must be
    // enough to keep it from reusing the first dictionary.
    const auto narrow = font_with("500 500");
    const auto same = font_with("500 500");
    const auto wide = font_with("500 900");
    const auto target = open(PdfBuilder{});
    const auto add = [&](const Ref<pdf_font_desc> &desc) {
        return own(pdf_add_cid_font(ctx, target.get(), desc->font));
    };
    const auto first = add(narrow);
    EXPECT_EQ(pdf_to_num(ctx, add(same).get()), pdf_to_num(ctx, first.get()));
    const auto second = add(wide);
    ASSERT_NE(pdf_to_num(ctx, second.get()), pdf_to_num(ctx, first.get()));

    // Glyph numbers come from the shared program, so this one is valid in both reloaded fonts.
    const int b = pdf_font_cid_to_gid(ctx, wide.get(), 'B');
    for (const auto &[added, advance] : {std::pair{first.get(), 500}, std::pair{second.get(), 900}}) {
        const auto reloaded = own(pdf_load_font(ctx, target.get(), nullptr, added, 0));
        EXPECT_EQ(width(reloaded, b), advance);
    }
}

TEST_F(FontWritingTest, FontFilesSayOnlyWhatTheirFormatHas)
{
    const auto dict = own(pdf_add_simple_font(ctx, doc.get(), truetype.get(), PDF_SIMPLE_ENCODING_LATIN));
    pdf_obj *file = pdf_dict_getp(ctx, dict.get(), "FontDescriptor/FontFile2");
    ASSERT_TRUE(file);
    // The whole dictionary is compared, so any further key would fail. Both lengths agree because
    // the stream has no filter.
    EXPECT_EQ(print(pdf_resolve_indirect(ctx, file)), "<</Length1 " + std::to_string(truetype->buffer->len) +
                                                          "/Length " + std::to_string(truetype->buffer->len) + ">>");
}

TEST_F(FontWritingTest, CjkFontsDifferByModeAndStyle)
{
    const auto add = [&](int ordering, int wmode, int serif) {
        return text_of_object(pdf_add_cjk_font(ctx, doc.get(), helvetica.get(), ordering, wmode, serif));
    };
    // Ordering 7 also ends up with the Japanese names. Writing mode 1 turns the final H into V,
    // and the serif flag turns Gothic into Mincho.
    EXPECT_THAT(add(7, 0, 0), HasSubstr("/BaseFont/Gothic/Encoding/UniJIS-UTF16-H"));
    EXPECT_THAT(add(KX_ADOBE_JAPAN1, 1, 0), HasSubstr("/BaseFont/Gothic/Encoding/UniJIS-UTF16-V"));
    EXPECT_THAT(add(KX_ADOBE_JAPAN1, 1, 1), HasSubstr("/BaseFont/Mincho/Encoding/UniJIS-UTF16-V"));
}

TEST_F(FontWritingTest, WidthsAndCharactersAreWrittenInRuns)
{
    const auto array = own(pdf_new_array(ctx, doc.get(), 0));
    pdf::push_cid_widths(ctx, array.get(), std::array{500, 500, 600, 700, 700, 700, 1, 2});
    // Equal neighbours become first, last and width, as 3 5 700 for CIDs 3 to 5. Others become a
    // start and a list, as 6[1 2].
    EXPECT_EQ(print(array.get()), "[0 1 500 2[600]3 5 700 6[1 2]]");

    // Zero means no character, so 255 of them give nothing to map. They also place A at code 00ff
    // and B at 0100: the range of B and C cannot take in A, as the high byte changes between them.
    // The last two characters follow each other but are written singly, as surrogate pairs.
    std::vector<char32_t> characters(255);
    const auto text = own(kx_new_buffer(ctx, 0));
    EXPECT_FALSE(pdf::append_to_unicode_cmap(ctx, text.get(), characters));
    characters.insert(characters.end(), {'A', 'B', 'C', 0xFFFF, 0x10000, 0x10001});
    EXPECT_TRUE(pdf::append_to_unicode_cmap(ctx, text.get(), characters));
    EXPECT_THAT(std::string{text_of(text.get())},
                HasSubstr("1 beginbfrange\n<0100> <0101> <0042>\nendbfrange\n4 beginbfchar\n<00ff> <0041>\n"
                          "<0102> <ffff>\n<0103> <d800dc00>\n<0104> <d800dc01>\nendbfchar\nendcmap\n"));
}

} // namespace
} // namespace kx::test
