// What text extraction makes of the characters that fonts and text strings stand for.
#include "helpers/pdf_builder.h"
#include "helpers/utf8.h"
#include "kelvo/convenience.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

class PdfTextTest : public PdfTest {
protected:
    /// The text of a page, added to the objects of `file`, that shows each line of `lines` in font /F, which `font`
    /// gives.
    std::u32string text_of_lines(const std::string &font, std::initializer_list<std::string_view> lines)
    {
        std::string content = "BT /F 10 Tf 10 180 Td";
        for (const std::string_view line : lines)
            content += " 0 -20 Td <" + std::string{line} + "> Tj";
        PdfBuilder copy = file;
        copy.media_box = "[0 0 200 200]";
        copy.add_page(content + " ET", "/Resources<</Font<</F " + ref(copy.add(font)) + ">>>>");
        const auto doc = open(copy);
        const auto page = own(kx_load_page(ctx, reinterpret_cast<kx_document *>(doc.get()), 0));
        const auto text = own(kx_new_buffer_from_page(ctx, page.get(), nullptr));
        const std::optional runes = decode_strictly(text_of(text.get()));
        EXPECT_TRUE(runes) << "not UTF-8: " << text_of(text.get());
        std::u32string lines_only;
        for (const char32_t rune : runes.value_or(U"")) {
            if (rune != '\n' || !lines_only.ends_with('\n'))
                lines_only += rune;
        }
        return lines_only;
    }

    PdfBuilder file;
};

TEST_F(PdfTextTest, DingbatsAndSymbolsExtractAsTheirCharactersAndNeverAsControls)
{
    // In ZapfDingbats 4 is the check mark (a20), 8 the cross (a24) and A a star (a10); 01 has no glyph.
    EXPECT_EQ(text_of_lines("<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>", {"34383438", "4101"}),
              U"\u2714\u2718\u2714\u2718\n\u2721\uFFFD\n");
    // The names count as much in a font of another program, and a name that spells a control gives no control. A
    // name that spells its own code, as some producers give each glyph, stands for that code.
    EXPECT_EQ(text_of_lines("<</Type/Font/Subtype/Type1/BaseFont/Helvetica"
                            "/Encoding<</Differences[16/a16 52/a20 56/a24 65/uni000A/u0014/a9 97/a97/a98]>>>>",
                            {"3438", "414243", "616210"}),
              U"\u2714\u2718\n\uFFFD\uFFFD\u2720\nab\uFFFD\n");
    EXPECT_EQ(text_of_lines("<</Type/Font/Subtype/Type1/BaseFont/Symbol>>", {"6162", "C5D6"}),
              U"\u03B1\u03B2\n\u2295\u221A\n");
}

TEST_F(PdfTextTest, ToUnicodeUnitsBecomeCharactersOfValidUtf8)
{
    const std::string to_unicode = ref(file.add_stream("", R"(begincmap
1 begincodespacerange <00> <FF> endcodespacerange
6 beginbfchar
<01> <0066D83DDE00>
<02> <D83DDE00>
<03> <D83D>
<04> <0041DC00>
<05> <D83D0042>
<06> <DBFFDFFF0043>
endbfchar
endcmap)"));
    EXPECT_EQ(text_of_lines("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/ToUnicode " + to_unicode + ">>",
                            {"01", "02", "03", "04", "05", "06"}),
              U"f\U0001F600\n\U0001F600\n\uFFFD\nA\uFFFD\n\uFFFDB\n\U0010FFFFC\n");
}

TEST_F(PdfTextTest, TextStringsWithSurrogatesGiveValidUtf8)
{
    const std::pair<std::string_view, std::u32string_view> cases[] = {
        {"FEFF0041D83DDE00", U"A\U0001F600"},
        {"FEFFD83D", U"\uFFFD"},
        {"FEFFDE000041", U"\uFFFDA"},
        {"FEFFD83D0041", U"\uFFFDA"},
        {"FEFFD83DD83DDE00", U"\uFFFD\U0001F600"},
    };
    for (const auto &[hex, title] : cases) {
        PdfBuilder file;
        file.trailer_entries = "/Info " + ref(file.add("<</Title<" + std::string{hex} + ">>>"));
        const auto doc = open(file);
        char utf8[64];
        kx_lookup_metadata(ctx, reinterpret_cast<kx_document *>(doc.get()), "info:Title", utf8, sizeof utf8);
        EXPECT_EQ(decode_strictly(utf8), std::u32string{title}) << hex;
    }
}

} // namespace
} // namespace kx::test
