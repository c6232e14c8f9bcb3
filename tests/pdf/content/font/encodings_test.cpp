/*
 * Ties glyph names, Unicode values and character codes to each other. Single names are looked up
 * by hand-picked cases and then by every entry of the two list files under KELVO_GLYPH_LIST_DIR.
 * The encoding tables are counted, and the Greek and Cyrillic ones are walked in a circle, from
 * code to name to character and back to the code, so that a table and its reverse look-up check
 * each other.
 */
#include "pdf/content/font/encodings.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(EncodingsTest, GlyphNamesGiveCharacters)
{
    // 0xFFFD stands for no character. A listed name wins over the number in it, so a20 is 0x2714
    // and not 20, while a80 and a250 fall back to their digits. Control characters, as in uni000A,
    // are refused.
    const std::pair<const char *, int> cases[] = {
        {"A", 0x41},         {"zukatakana", 0x30BA},  {"Adieresis.sc", 0xC4}, {"f_f", 'f'},         {"uni20AC", 0x20AC},
        {"u1F600", 0x1F600}, {"uni00410042", 0xFFFD}, {"uniXYZ", 0xFFFD},     {"a250", 250},        {"a0", 0xFFFD},
        {".notdef", 0xFFFD}, {"u-41", 0xFFFD},        {"a1", 0x2701},         {"a20", 0x2714},      {"a191", 0x27BE},
        {"a80", 80},         {"uni000A", 0xFFFD},     {"u001F", 0xFFFD},      {"uni0020", 0x20},    {"a20.alt", 0x2714},
        {"Adieres", 0xFFFD}, {"Aacutex", 0xFFFD},     {"zzz", 0xFFFD},        {"\xC3\xA9", 0xFFFD},
    };
    for (const auto &[name, unicode] : cases)
        EXPECT_EQ(pdf_lookup_agl(name), unicode) << name;

    const auto spaces = pdf_agl_names_for_unicode(' ');
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_STREQ(spaces[1].name.text(), "spacehackarabic");
    EXPECT_TRUE(pdf_agl_names_for_unicode('A').empty());
}

TEST(EncodingsTest, EveryNameOfTheListsGivesItsFirstCharacter)
{
    // The least counts make a missing or cut-off file fail, which would otherwise pass with
    // nothing compared.
    const std::pair<const char *, int> lists[] = {{"/glyphlist.txt", 4000}, {"/zapfdingbats.txt", 200}};
    for (const auto &[file, least] : lists) {
        std::ifstream list{KELVO_GLYPH_LIST_DIR + std::string{file}};
        int count = 0;
        for (std::string line; std::getline(list, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            const size_t semicolon = line.find(';');
            const std::string name = line.substr(0, semicolon);
            // Where an entry lists several characters, stoi stops at the space after the first.
            EXPECT_EQ(pdf_lookup_agl(name.c_str()), std::stoi(line.substr(semicolon + 1), nullptr, 16)) << name;
            ++count;
        }
        EXPECT_GT(count, least) << file;
    }
}

TEST(EncodingsTest, TablesHaveTheirNames)
{
    const std::pair<const pdf::GlyphNameTable *, int> counts[] = {
        {&pdf_standard_glyph_names, 149}, {&pdf_macroman_glyph_names, 208}, {&pdf_macexpert_glyph_names, 165},
        {&pdf_winansi_glyph_names, 224},  {&pdf_greek_glyph_names, 187},    {&pdf_cyrillic_glyph_names, 182},
    };
    // text() is null for a code without a name, so this counts the codes that have one.
    for (const auto &[table, count] : counts)
        EXPECT_EQ(std::ranges::count_if(*table, &pdf::GlyphName::text), count);

    const char *names[256] = {"stale"};
    pdf_load_encoding(names, "WinAnsiEncoding");
    pdf_load_encoding(names, "Symbol");
    EXPECT_EQ(names[0], nullptr);
    // The hyphen is left from WinAnsiEncoding: Symbol is no encoding name here and changes
    // nothing.
    EXPECT_STREQ(names[173], "hyphen");
}

TEST(EncodingsTest, CodePagesAgreeWithTheGlyphNames)
{
    for (int code = 128; code < 256; ++code) {
        if (const char *name = pdf_greek_glyph_names[code].text()) {
            EXPECT_EQ(pdf_greek_from_unicode(pdf_lookup_agl(name)), code);
        }
        if (const char *name = pdf_cyrillic_glyph_names[code].text()) {
            EXPECT_EQ(pdf_cyrillic_from_unicode(pdf_lookup_agl(name)), code);
        }
    }
    EXPECT_EQ(pdf_winansi_from_unicode(0x20AC), 128);
    EXPECT_EQ(pdf_winansi_from_unicode(0x81), -1);
    // The low 16 bits are 0xA0, so a look-up that cut the character short would find a code.
    EXPECT_EQ(pdf_winansi_from_unicode(0x100A0), -1);
    EXPECT_EQ(pdf_cyrillic_from_unicode(0x2500), 128);
    EXPECT_EQ(pdf_greek_from_unicode(0x20AF), -1);
}

} // namespace
