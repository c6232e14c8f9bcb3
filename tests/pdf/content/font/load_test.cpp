/*
 * Loads fonts from small PDF objects built in memory and checks which glyph, width and character a
 * code or CID gives, and which program is drawn when the file holds none. A test first adds its
 * streams to the fixture's builder and writes their numbers into later dictionaries with ref; load
 * then adds the font dictionary and opens everything as a new document. Helpers patch a real
 * TrueType program or assemble an OpenType one for layouts that need exact bytes. Some tests also
 * draw pages and compare pixels or the size of the glyph cache.
 */
#include "font_test.h"
#include "helpers/files.h"
#include "pdf/content/font/loaders.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

// The result has no brackets around it, since load adds them. The descriptor is written even when
// `descriptor` is empty, and without a font file in it the font Absent has to be substituted.
std::string type0(const std::string &entries, const std::string &descendant_entries,
                  const std::string &ordering = "Identity", const std::string &descriptor = "")
{
    return "/Subtype/Type0" + entries + "/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/Absent" +
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(" + ordering + ")>>/FontDescriptor<<" + descriptor + ">>" +
           descendant_entries + ">>]";
}

// Borrowed: the test that sets it owns the reference, which must last as long as give_host_font
// can be called.
kx_font *host_font;

// Answers each request with the same font, whatever name and style are asked for, and keeps it
// once more for the caller, so that the test's own reference is not used up.
kx_font *give_host_font(kx_context *ctx, const char *, int, int)
{
    return kx_keep_font(ctx, host_font);
}

TEST_F(PdfFontTest, SimpleFontFollowsDifferencesAndWidths)
{
    // A number in Differences sets the code for the names after it: Z is 65, uni0416 is 66, and z
    // would be 256, past the last code. Widths has two numbers for the three codes 65 to 67, so C
    // gets 0, and 100.9 is cut to 100.
    const auto desc = load("/Subtype/Type1/BaseFont/Arial/FirstChar 65/LastChar 67/Widths[100.9 200]"
                           "/Encoding<</Differences[65/Z/uni0416 3/u1F600 255/y/z]>>");
    EXPECT_EQ(glyph_name(desc, 'A'), "Z");
    // Differences without a BaseEncoding lie over the standard encoding here, where code 39 is
    // quoteright; in WinAnsiEncoding it would be quotesingle.
    EXPECT_EQ(glyph_name(desc, '\''), "quoteright");
    EXPECT_EQ(glyph_name(desc, 255), "y");
    // The expected glyph is asked of Helvetica by its character, so the test does not depend on
    // the name or number that the face has for it.
    EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), 'B'),
              kx_encode_character(ctx, own(kx_new_base14_font(ctx, "Helvetica")).get(), 0x416));
    EXPECT_THAT((std::array{desc->cid_to_ucs['B'], desc->cid_to_ucs[3], desc->cid_to_ucs[4]}),
                ElementsAre(0x416, 0x1F600, 0xFFFD));
    EXPECT_THAT((std::array{width(desc, 'A'), width(desc, 'B'), width(desc, 'C')}), ElementsAre(100, 200, 0));
    // The width from the dictionary must reach the font itself, in units of the em: 200 / 1000 =
    // 0.2.
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, pdf_font_cid_to_gid(ctx, desc.get(), 'B'), 0), 0.2f);
}

TEST_F(PdfFontTest, StandardFontsBringTheirOwnEncodingAndWidths)
{
    // The dictionary has neither Encoding nor Widths, so both must come from the built-in program,
    // whose code 97 is alpha and not a.
    const auto symbol = load("/Subtype/Type1/BaseFont/Symbol");
    EXPECT_EQ(glyph_name(symbol, 'a'), "alpha");
    EXPECT_EQ(symbol->cid_to_ucs['a'], 0x3B1);
    EXPECT_EQ(width(symbol, 'a'), 631);

    const auto fallback = own(pdf_load_hail_mary_font(ctx, doc.get()));
    EXPECT_EQ(width(fallback, 'A'), 667);
    // The same object is expected, not an equal one, while the first reference is still held.
    EXPECT_EQ(own(pdf_load_hail_mary_font(ctx, doc.get())).get(), fallback.get());
}

TEST_F(PdfFontTest, MissingProgramsAreReplacedByStyle)
{
    // A known name wins over the flags: Times New Roman stays Times-Roman although Flags 1 means
    // fixed pitch. Otherwise name and flags add up. 67 is 64 + 2 + 1, italic, serif and fixed
    // pitch, which gives Courier-Oblique. 262146 is 262144 + 2, forced bold and serif, and with
    // Oblique in the name gives Times-BoldItalic.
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
        {"/BaseFont/Verdana", "Helvetica", true},
        {"/BaseFont/Tahoma-Bold", "Helvetica-Bold", true},
        {"/BaseFont/Georgia,BoldItalic", "Times-BoldItalic", true},
        {"/BaseFont/Monaco", "Courier", true},
        {"/BaseFont/DejaVuSansMono-Oblique", "Courier-Oblique", true},
        {"/BaseFont/#20", "Helvetica", true},
        {"", "Helvetica", true},
    };
    // The MyOblique case names its FontFile by a fixed object number and not through ref, so it
    // depends on the order in which objects are added. A program that cannot be read is treated
    // like a missing one.
    file.add_stream("", "not a font");
    for (const auto &[entries, standard_font, is_substitute] : cases) {
        const auto desc = load(std::string{"/Subtype/TrueType"} + entries);
        int size = 0;
        // Comparing addresses tells which built-in program was taken, and also that the font reads
        // it in place instead of from a copy.
        EXPECT_EQ(desc->font->buffer->data, kx_find_base14_font_data(ctx, standard_font, &size)) << entries;
        EXPECT_EQ(desc->is_substitute(), is_substitute) << entries;
        EXPECT_EQ((desc->font->flags & KX_FONT_STRETCH) != 0, is_substitute) << entries;
    }
}

/// The program with its cmap table replaced by one whose only subtable is of format 0, with the glyphs of `entries`
/// codes and a length field of 258, which is too short for the format.
std::string with_short_byte_cmap(std::string font, int entries)
{
    const auto big_endian = [](uint32_t value, int size) {
        std::string bytes(size, '\0');
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            bytes[i] = static_cast<char>(value & 0xFF);
        return bytes;
    };
    // Version 0 and one record, for platform 1 and encoding 0, whose subtable starts at 12, after
    // 4 bytes of header and 8 of record. Then come format 0, the length 258 and language 0. A full
    // subtable of this format takes 262 bytes: 6 of header and one for each of 256 codes.
    std::string cmap = big_endian(0, 2) + big_endian(1, 2) + big_endian(1, 2) + big_endian(0, 2) + big_endian(12, 4) +
                       big_endian(0, 2) + big_endian(258, 2) + big_endian(0, 2);
    // Each glyph is one above its code, so a code that went through the subtable can be told from
    // one that stands for itself: 65 gives 66 here, but would otherwise give 65.
    for (int code = 0; code < entries; ++code)
        cmap += static_cast<char>(code + 1);
    const size_t tables = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
    for (size_t entry = 12; entry < 12 + 16 * tables; entry += 16) {
        if (font.compare(entry, 4, "cmap") == 0) {
            // The padding comes first because the padded size is the offset of the new table,
            // which has to be a multiple of 4. Offset and length sit at bytes 8 and 12 of the
            // directory entry; the old table stays in the file with nothing pointing to it.
            font.resize((font.size() + 3) & ~size_t{3});
            font.replace(entry + 8, 8, big_endian(static_cast<uint32_t>(font.size()), 4) + big_endian(cmap.size(), 4));
        }
    }
    return font + cmap;
}

TEST_F(PdfFontTest, SymbolicTrueTypeWithoutAReadableCmapTakesCodesAsGlyphs)
{
    const int program = file.add_stream("", with_short_byte_cmap(read_file(KELVO_TRUETYPE_FONT), 200));
    Ref<pdf_font_desc> desc;
    EXPECT_THAT(messages_of([&] {
                    desc = load("/Subtype/TrueType/FontDescriptor<</Flags 4/FontFile2 " + ref(program) + ">>");
                }),
                HasSubstr("freetype could not find any cmaps"));
    ASSERT_TRUE(desc->is_embedded);
    // The codes that the subtable holds go through it, and the rest stand for themselves.
    for (const auto &[code, glyph] : {std::pair{0, 1}, {65, 66}, {199, 200}, {200, 200}, {255, 255}})
        EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), code), glyph) << code;
}

TEST_F(PdfFontTest, TrueTypeGlyphsAreFoundByCharacterOrName)
{
    const int program = file.add_stream("", read_file(KELVO_TRUETYPE_FONT));
    // Code 0x80 tells the base encodings apart: it is Adieresis in MacRomanEncoding but Euro in
    // WinAnsiEncoding. Differences replaces code 1 alone.
    const auto desc = load("/Subtype/TrueType/Encoding<</BaseEncoding/MacRomanEncoding/Differences[1/uni0042]>>"
                           "/FontDescriptor<</Flags 32/FontFile2 " +
                           ref(program) + ">>");
    EXPECT_TRUE(desc->is_embedded);
    EXPECT_EQ(glyph_name(desc, 0x80), "Adieresis");
    EXPECT_EQ(glyph_name(desc, 1), "B");
    // There are no Widths, so this is the advance of B in the program.
    EXPECT_EQ(width(desc, 1), 666);
    EXPECT_NEAR(desc->ascent, 891, 1);
}

TEST_F(PdfFontTest, ClosingADocumentKeepsTheGlyphsThatAnotherOpeningOfItsFileStillDraws)
{
    const int program = file.add_stream("", read_file(KELVO_TRUETYPE_FONT));
    const int font = file.add("<</Type/Font/Subtype/TrueType/BaseFont/Serif/FontDescriptor<</Flags 32/FontFile2 " +
                              ref(program) + ">>>>");
    file.add_page("BT /F 24 Tf 10 20 Td (Glyphs) Tj ET", "/Resources<</Font<</F " + ref(font) + ">>>>");
    const std::string bytes = file.build();
    const auto pixels_of = [&](pdf_document *from) {
        const auto pixmap = own(kx_new_pixmap_from_page_number(ctx, from, 0, kx_identity, kx_device_rgb(ctx), 0));
        return std::string{reinterpret_cast<const char *>(pixmap->samples),
                           static_cast<size_t>(pixmap->stride * pixmap->h)};
    };

    // Two documents of the same bytes. Their fonts are expected to share cached glyphs, so drawing
    // the second must leave the size of the cache as it was.
    auto first = open(bytes), second = open(bytes);
    const std::string expected = pixels_of(first.get());
    const size_t glyphs = glyph_cache_size();
    // With an empty cache the comparisons of sizes below would hold without showing anything.
    ASSERT_GT(glyphs, 0u);
    EXPECT_EQ(pixels_of(second.get()), expected);
    EXPECT_EQ(glyph_cache_size(), glyphs);
    first.reset();
    EXPECT_EQ(glyph_cache_size(), glyphs);
    // Drawing again after the first document is gone must neither lose nor add glyphs; had they
    // been dropped and made anew under another key, the size or the pixels could tell.
    EXPECT_EQ(pixels_of(second.get()), expected);
    EXPECT_EQ(glyph_cache_size(), glyphs);

    // Once no document uses the font, its glyphs go with it.
    second.reset();
    EXPECT_EQ(glyph_cache_size(), 0u);
}

TEST_F(PdfFontTest, ClosingADocumentWithoutType3FontsKeepsTheType3GlyphsOfOthers)
{
    const int square = file.add_stream("", "500 0 0 0 400 400 d1 0 0 400 400 re f");
    const int font = file.add("<</Type/Font/Subtype/Type3/FontMatrix[.002 0 0 .002 0 0]/FontBBox[0 0 500 500]"
                              "/FirstChar 1/LastChar 1/Widths[500]/Encoding<</Differences[1/box]>>/CharProcs<</box " +
                              ref(square) + ">>>>");
    file.add_page("BT /F 24 Tf 10 20 Td <01> Tj ET", "/Resources<</Font<</F " + ref(font) + ">>>>");
    // Only what drawing leaves in the glyph cache matters, so the pixmap is dropped at once.
    const auto draw = [&](const Ref<pdf_document> &from) {
        own(kx_new_pixmap_from_page_number(ctx, from.get(), 0, kx_identity, kx_device_rgb(ctx), 0)).reset();
    };
    // Has to stay open until the last check, because the glyphs are only expected to outlive the
    // closing of the other document, not of their own.
    const auto boxes = open(file);
    draw(boxes);
    const size_t glyphs = glyph_cache_size();
    ASSERT_GT(glyphs, 0u);

    PdfBuilder plain;
    plain.add_page("0 0 10 10 re f");
    auto other = open(plain);
    draw(other);
    other.reset();
    EXPECT_EQ(glyph_cache_size(), glyphs);
}

TEST_F(PdfFontTest, Type3FontWithoutResourcesDrawsWithThoseOfEachPageWhateverWasDrawnBefore)
{
    // The glyph draws the form X of the page that shows it: a small square on the first page, a large one on the
    // second.
    const int glyph = file.add_stream("", "500 0 d0 /X Do");
    const int font = file.add("<</Type/Font/Subtype/Type3/FontMatrix[.002 0 0 .002 0 0]/FontBBox[0 0 500 500]"
                              "/FirstChar 1/LastChar 1/Widths[500]/Encoding<</Differences[1/box]>>/CharProcs<</box " +
                              ref(glyph) + ">>>>");
    for (const char *square : {"0 0 100 100 re f", "0 0 500 500 re f"}) {
        const int form = file.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 500 500]", square);
        file.add_page("BT /F 24 Tf 10 20 Td <01> Tj ET",
                      "/Resources<</Font<</F " + ref(font) + ">>/XObject<</X " + ref(form) + ">>>>");
    }
    const std::string bytes = file.build();
    const auto pixels_of = [&](pdf_document *from, int number) {
        const auto pixmap = own(kx_new_pixmap_from_page_number(ctx, from, number, kx_identity, kx_device_rgb(ctx), 0));
        return std::string{reinterpret_cast<const char *>(pixmap->samples),
                           static_cast<size_t>(pixmap->stride * pixmap->h)};
    };

    // The reference picture comes from a document that has drawn nothing else. That document is a
    // temporary, which lives until the end of the statement.
    const std::string second_alone = pixels_of(open(bytes).get(), 1);
    const auto doc = open(bytes);
    const std::string first = pixels_of(doc.get(), 0);
    // If the two pages looked alike, the checks below could not notice a form taken from the wrong
    // page.
    EXPECT_NE(first, second_alone);
    // A glyph remembered from the first page would show the small square here. Going back to the
    // first page afterwards checks the opposite order.
    EXPECT_EQ(pixels_of(doc.get(), 1), second_alone);
    EXPECT_EQ(pixels_of(doc.get(), 0), first);
}

/// A TrueType program whose post table names every glyph with the empty string, and maybe without the charmap for
/// Windows, which a character code would otherwise go through.
std::string with_empty_glyph_names(std::string font, bool only_macintosh_codes = false)
{
    const auto number = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | static_cast<uint8_t>(font.at(at + i));
        return value;
    };
    const auto put = [](std::string &to, size_t at, uint32_t value, int size) {
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            to.at(at + i) = static_cast<char>(value & 0xFF);
    };
    // Gives the position of the table's directory entry, not of the table; the offset is at 8 in
    // the entry and the length at 12. A missing table throws, so that no unpatched font slips into
    // a test.
    const auto entry_of = [&](std::string_view tag) {
        for (size_t entry = 12; entry < 12 + 16 * number(4, 2); entry += 16) {
            if (font.substr(entry, 4) == tag)
                return entry;
        }
        throw std::runtime_error("no table");
    };
    // The number of glyphs is at 4 in the maxp table.
    const uint32_t glyphs = number(number(entry_of("maxp") + 8, 4) + 4, 2);
    const size_t charmaps = number(entry_of("cmap") + 8, 4);
    // The records of the cmap table follow its 4 bytes of header and take 8 bytes each, with
    // platform and encoding in the first 4.
    for (size_t record = charmaps + 4; only_macintosh_codes && record < charmaps + 4 + 8 * number(charmaps + 2, 2);
         record += 8) {
        // Platform 3 with encoding 1 is Windows with Unicode. Changing only the platform hides the
        // record and keeps the table's size and offsets.
        if (number(record, 4) == 0x30001)
            put(font, record, 9, 2);
    }
    std::string post = font.substr(number(entry_of("post") + 8, 4), 32);
    put(post, 0, 0x20000, 4);
    // 32 bytes of header, 2 for the number of glyphs, 2 for each glyph and 1 for the only string.
    // That last byte is the string's length and stays 0, as resize fills with zeros. Three glyphs
    // would make 34 + 6 + 1 = 41 bytes.
    post.resize(34 + 2 * glyphs + 1);
    put(post, 32, glyphs, 2);
    // Indexes 0 to 257 mean the standard Macintosh names, so 258 is the first string stored in the
    // table itself, the empty one.
    for (uint32_t glyph = 0; glyph < glyphs; ++glyph)
        put(post, 34 + 2 * glyph, 258, 2);
    font.resize((font.size() + 3) & ~size_t{3});
    put(font, entry_of("post") + 8, static_cast<uint32_t>(font.size()), 4);
    put(font, entry_of("post") + 12, static_cast<uint32_t>(post.size()), 4);
    return font + post;
}

TEST_F(PdfFontTest, EmptyGlyphNamesCountAsNoNames)
{
    const int program = file.add_stream("", with_empty_glyph_names(read_file(KELVO_TRUETYPE_FONT)));
    const auto desc = load("/Subtype/TrueType/FontDescriptor<</Flags 4/FontFile2 " + ref(program) + ">>");
    ASSERT_TRUE(desc->is_embedded);
    EXPECT_EQ(glyph_name(desc, 'A'), "");
    // With no usable name, the characters must come from the program's charmap instead.
    EXPECT_THAT((std::array{desc->cid_to_ucs['A'], desc->cid_to_ucs['z'], desc->cid_to_ucs['0']}),
                ElementsAre('A', 'z', '0'));

    const int macintosh = file.add_stream("", with_empty_glyph_names(read_file(KELVO_TRUETYPE_FONT), true));
    const auto mac_roman = load("/Subtype/TrueType/FontDescriptor<</Flags 4/FontFile2 " + ref(macintosh) + ">>");
    // Codes above 127 show that Mac Roman is used: 0x8E is e with an acute accent, 0xE9, and 0xD5
    // the right single quotation mark, 0x2019. 'A' alone would be the same in other encodings.
    EXPECT_THAT((std::array{mac_roman->cid_to_ucs['A'], mac_roman->cid_to_ucs[0x8E], mac_roman->cid_to_ucs[0xD5]}),
                ElementsAre('A', 0xE9, 0x2019));
}

TEST_F(PdfFontTest, CompositeFontReadsItsMetricsAndGlyphMap)
{
    // Two bytes for each CID: 0 gives glyph 0, 1 gives 9 and 2 gives 5. The seventh byte is half
    // an entry and must be ignored, so CID 3 lies past the map and stands for itself.
    const int map = file.add_stream("", from_hex("0000 0009 0005 07"));
    const int program = file.add_stream("", read_file(KELVO_TRUETYPE_FONT));
    // W and W2 each use both forms, a run with one value and a list with a value for each CID, and
    // W is not in order of CIDs. W2 gives the advance first and then the position, while the
    // printed text below has the advance last.
    const auto desc = load(type0("/Encoding/Identity-V",
                                 "/CIDToGIDMap " + ref(map) +
                                     "/DW 800/DW2[900 -1100]"
                                     "/W[10 20 300 1[500 600]]/W2[5[-1 2 3 -4 5 6] 30 31 -7 8 9]",
                                 "Identity", "/FontFile2 " + ref(program)));
    const auto text = own(kx_new_buffer(ctx, 0));
    const auto out = own(kx_new_output_with_buffer(ctx, text.get()));
    pdf_print_font(ctx, out.get(), desc.get());
    kx_close_output(ctx, out.get());
    EXPECT_EQ(text_of(text.get()), "fontdesc {\n\tfreetype font\n\twmode 1\n\tDW 800\n\tW {\n"
                                   "\t\t<0001> <0001> 500\n\t\t<0002> <0002> 600\n\t\t<000a> <0014> 300\n\t}\n"
                                   "\tDW2 [900 -1100]\n\tW2 {\n\t\t<0005> <0005> 2 3 -1\n\t\t<0006> <0006> 5 6 -4\n"
                                   "\t\t<001e> <001f> 8 9 -7\n\t}\n");
    // CID 2 is not in W2, so x is half its width, 600 / 2 = 300, and the rest is from DW2.
    const pdf_vmtx centred = pdf_lookup_vmtx(ctx, desc.get(), 2);
    EXPECT_THAT((std::array{centred.x, centred.y, centred.w}), ElementsAre(300, 900, -1100));
    EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), 3), 3);
    // Widths are carried over to glyphs: glyph 9 belongs to CID 1, which is 500 wide, and glyph 8
    // to no CID in the map, so it gets the default of 800.
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, 9, 0), 0.5f);
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, desc->font, 8, 0), 0.8f);
}

TEST_F(PdfFontTest, ToUnicodeIsCarriedFromCodesToCids)
{
    // CIDs start at 1 for code 0x10, so CID 2 is code 0x11, which the base CMap makes 0x30 + 0x11
    // = 0x41, 'A'. CID 3 is code 0x12, which the font's own CMap makes two characters. CID 18 is
    // code 0x21, one past the base range, and has none. The range ends at the largest 32-bit
    // number, where a 32-bit counter would wrap around.
    const int encoding = file.add_stream("", "/CMapName/Identity-X begincidrange <00000010> <FFFFFFFF> 1 endcidrange");
    const int base = file.add_stream("", "beginbfrange <0000> <0020> <0030> endbfrange");
    const int text = file.add_stream("/UseCMap " + ref(base), "beginbfchar <0012> <00660069> endbfchar");
    // 20000 runs that each cover all 65536 CIDs: written out CID by CID they would come to about
    // 1.3 thousand million widths, so loading has to deal with them as runs.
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
    // 264 is the CID that this encoding gives 'A', which is how the width of 700 can be looked for
    // on the glyph of 'A' further down.
    const std::string japanese = type0("/Encoding/90ms-RKSJ-H", "/W[264[700]]", "Japan1");
    Ref<pdf_font_desc> stand_in;
    EXPECT_THAT(messages_of([&] { stand_in = load(japanese); }),
                HasSubstr("cannot find builtin CJK font; drawing font 'Absent' with a built-in face"));
    EXPECT_TRUE(stand_in->has_stand_in_face);
    EXPECT_EQ(glyph_name(stand_in, pdf_lookup_cmap(stand_in->encoding, 'A')), "A");
    EXPECT_EQ(width(stand_in, 264), 700);
    EXPECT_EQ(pdf_lookup_cmap(stand_in->to_unicode, pdf_lookup_cmap(stand_in->encoding, 'A')), 'A');

    // `font` owns the only reference taken here, and host_font just points to the same object.
    const auto font = own(host_font = kx_new_font_from_file(ctx, nullptr, KELVO_TRUETYPE_FONT, 0, false));
    // Installed only now, as the first load had to find no host font and fall back to a built-in
    // face.
    kx_install_load_system_font_funcs(ctx, nullptr, give_host_font, nullptr);
    const auto desc = load(japanese);
    EXPECT_FALSE(desc->has_stand_in_face);
    EXPECT_EQ(glyph_name(desc, pdf_lookup_cmap(desc->encoding, 'A')), "A");
    // Asked of the host's own font object: the width from W has been set on it, 700 / 1000 = 0.7.
    EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, font.get(), kx_encode_character(ctx, font.get(), 'A'), 0), 0.7f);

    // The name consists of the bytes CB CE CC E5 and marks the font as a Chinese one, so two-byte
    // codes are read in spite of WinAnsiEncoding. The code checked below is made of the name's
    // first two bytes.
    const auto disguised = load("/Subtype/TrueType/BaseFont/#CB#CE#CC#E5/Encoding/WinAnsiEncoding"
                                "/FontDescriptor<</FontName(x)/Flags 4>>");
    EXPECT_EQ(pdf_lookup_cmap(disguised->to_unicode, pdf_lookup_cmap(disguised->encoding, 0xCBCE)), 0x5B8B);
}

TEST_F(PdfFontTest, Type3FontRecordsItsGlyphs)
{
    // The font dictionary below has no Subtype, so its kind has to be guessed from the other
    // entries, with a warning.
    const int square = file.add_stream("", "500 0 0 0 400 400 d1 0 0 400 400 re f");
    Ref<pdf_font_desc> desc;
    EXPECT_THAT(messages_of([&] {
                    desc =
                        load("/FontMatrix[.002 0 0 .002 0 0]/FontBBox[0 0 500 500]/FirstChar 1/LastChar 1/Widths[250]"
                             "/Encoding<</Differences[1/box]>>/CharProcs<</box " +
                             ref(square) + ">>");
                }),
                HasSubstr("guessing type3."));
    // Widths of a Type 3 font are in glyph space and go through FontMatrix: 250 * 0.002 = 0.5 of
    // the em, or 500 thousandths.
    EXPECT_EQ(width(desc, 1), 500);
    // box is not a known glyph name, so it has no character, while a code that Differences leaves
    // alone keeps its own.
    EXPECT_EQ(desc->cid_to_ucs[1], 0xFFFD);
    EXPECT_EQ(desc->cid_to_ucs['x'], 'x');
    // The glyphs are recorded during loading, so the descriptor must still have them without the
    // document. The box is 400 wide in glyph space, and 400 * 0.002 = 0.8.
    doc.reset();
    EXPECT_NE(desc->font->type3->lists[1], nullptr);
    EXPECT_FLOAT_EQ(kx_bound_glyph(ctx, desc->font, 1, kx_identity).x1, 0.8f);
}

TEST_F(PdfFontTest, CompositeFontWithoutDescriptorOrCollectionKeepsItsWidthsAndText)
{
    const int text = file.add_stream("", "begincodespacerange <0000> <FFFF> endcodespacerange "
                                         "beginbfchar <0005> <0041> endbfchar");
    Ref<pdf_font_desc> desc;
    const std::string messages = messages_of([&] {
        desc = load("/Subtype/Type0/Encoding/Identity-H/ToUnicode " + ref(text) +
                    "/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/Absent/W[5[700]]>>]");
    });
    // Both gaps only cause warnings. The width still comes from W, and the glyph of the substitute
    // is found through ToUnicode, which makes CID 5 an 'A'.
    EXPECT_THAT(messages, HasSubstr("cid font is missing info"));
    EXPECT_THAT(messages, HasSubstr("missing font descriptor"));
    EXPECT_TRUE(desc->is_substitute());
    EXPECT_EQ(width(desc, 5), 700);
    EXPECT_EQ(glyph_name(desc, 5), "A");
}

TEST_F(PdfFontTest, SubstituteFindsGlyphsByCharacterRatherThanThroughTheGlyphMap)
{
    // The map numbers the glyphs of the absent program, and in a substitute the same numbers would
    // be other glyphs. So it is not kept, and CID 3 is found as a character: 0x41 + 2 is 'C'.
    const int map = file.add_stream("", from_hex("0000 0001 0002 0003 0004 0005"));
    const int text = file.add_stream("", "begincodespacerange <0000> <FFFF> endcodespacerange "
                                         "beginbfrange <0001> <0005> <0041> endbfrange");
    const auto desc =
        load(type0("/Encoding/Identity-H/ToUnicode " + ref(text), "/CIDToGIDMap " + ref(map), "Identity"));
    EXPECT_TRUE(desc->cid_to_gid.empty());
    EXPECT_EQ(glyph_name(desc, 3), "C");
}

TEST_F(PdfFontTest, SubstituteReadsTrueTypeGlyphIdsInTheMacintoshOrder)
{
    std::array<int, PDF_CMAP_MAX_VALUES> values;
    const auto shows = [&](const Ref<pdf_font_desc> &desc, int cid) {
        return glyph_name(desc, cid) + " " + std::to_string(pdf::look_up_unicode(*desc, cid, values)[0]);
    };
    // Glyph ids of "Hello", a circumflex and the last of the order; past it the ids stay as they are.
    for (const char *encoding : {"/Encoding/Identity-H", "/Encoding/Identity-V"}) {
        const auto desc = load(type0(encoding, ""));
        // In this order the printable ASCII characters lie 29 below their codes: H is 72 - 29 =
        // 43, or 0x2B, and e is 101 - 29 = 72, or 0x48.
        EXPECT_EQ(shows(desc, 0x2B) + ", " + shows(desc, 0x48) + ", " + shows(desc, 0x4F) + ", " + shows(desc, 0x52),
                  "H 72, e 101, l 108, o 111")
            << encoding;
        EXPECT_EQ(shows(desc, 216) + ", " + shows(desc, 257), "circumflex 710, dcroat 273") << encoding;
        // The order has 258 names, numbered from 0, so 257 is the last with a meaning and 258 the
        // first without a character.
        EXPECT_EQ(pdf_font_cid_to_gid(ctx, desc.get(), 258), 258) << encoding;
        EXPECT_EQ(pdf::look_up_unicode(*desc, 258, values)[0], 0xFFFD) << encoding;
    }

    // A ToUnicode still says what the codes show, and the glyph ids of a CFF font follow no such order.
    const int text = file.add_stream("", "begincodespacerange <0000> <FFFF> endcodespacerange "
                                         "beginbfchar <002B> <0041> endbfchar");
    EXPECT_EQ(shows(load(type0("/Encoding/Identity-H/ToUnicode " + ref(text), "")), 0x2B), "A 65");
    const auto cff = load("/Subtype/Type0/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType0/BaseFont/Absent"
                          "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)>>/FontDescriptor<<>>>>]");
    // A CIDFontType0 descendant keeps 0x2B as the glyph number, where the fonts above turn it into
    // H.
    EXPECT_EQ(pdf_font_cid_to_gid(ctx, cff.get(), 0x2B), 0x2B);
}

TEST_F(PdfFontTest, WidthRunsThatOverlapGiveTheLaterWidth)
{
    // Later runs cut into earlier ones. 0 to 180 at 600 hides the 719 of CID 32; 100 and 101 are
    // then set apart, and 170 to 175 get 5, with 600 left on both sides of them. From 181 on the
    // default of 50 holds.
    const auto desc = load(type0("/Encoding/Identity-H", "/DW 50/W[32[719] 0 180 600 100[300 301] 170 175 5]"));
    EXPECT_THAT((std::array{width(desc, 0), width(desc, 32), width(desc, 100), width(desc, 101), width(desc, 102),
                            width(desc, 172), width(desc, 180), width(desc, 181), width(desc, 1000)}),
                ElementsAre(600, 600, 300, 301, 600, 5, 600, 50, 50));
}

// The result may lie in `values`, so it has to be used or copied before the same array is passed
// again.
std::span<const int> unicode_of(const Ref<pdf_font_desc> &desc, int cid, std::array<int, PDF_CMAP_MAX_VALUES> &values)
{
    return pdf::look_up_unicode(*desc, cid, values);
}

TEST_F(PdfFontTest, ToUnicodeFallsBackCodeByCodeToEncodingAndGlyphNames)
{
    const std::string space = "begincodespacerange <00> <FF> endcodespacerange ";
    // ToUnicode falls short in three ways: it covers two codes only, it covers none, or its data
    // breaks off inside an entry.
    const int some = file.add_stream("", space + "beginbfchar <41> <0058> <42> <00660069> endbfchar");
    const int none = file.add_stream("", space);
    const int broken = file.add_stream("", "beginbfchar <41>");
    std::array<int, PDF_CMAP_MAX_VALUES> values;
    const auto text_of = [&](const std::string &entries, std::initializer_list<int> cids) {
        const auto desc = load(entries);
        std::vector<int> text;
        for (const int cid : cids)
            std::ranges::copy(unicode_of(desc, cid, values), std::back_inserter(text));
        return text;
    };
    const std::string simple = "/Subtype/Type1/BaseFont/Helvetica/Encoding<</Differences[67/Eacute]>>/ToUnicode ";
    // Each code is decided by itself: A and B are in the CMap, B with two characters, C gets 0xC9
    // from its name Eacute, and D comes from the encoding.
    EXPECT_THAT(text_of(simple + ref(some), {'A', 'B', 'C', 'D'}), ElementsAre('X', 'f', 'i', 0xC9, 'D'));
    EXPECT_THAT(text_of(simple + ref(none), {'A', 'C'}), ElementsAre('A', 0xC9));
    EXPECT_THAT(text_of(simple + ref(broken), {'A', 'C'}), ElementsAre('A', 0xC9));
    const int glyph = file.add_stream("", "1 0 d0");
    // The names run on from 97, so b is Eacute and has that character even though CharProcs has no
    // such glyph.
    EXPECT_THAT(text_of("/Subtype/Type3/FontMatrix[1 0 0 1 0 0]/FontBBox[0 0 1 1]/FirstChar 97/LastChar 97/Widths[1]"
                        "/Encoding<</Differences[97/a/Eacute]>>/CharProcs<</a " +
                            ref(glyph) + ">>/ToUnicode " + ref(broken),
                        {'a', 'b'}),
                ElementsAre('a', 0xC9));

    // Only B is covered, and with another character than its own, so the two checks tell the CMap
    // from the fallback through the font's character collection.
    const int japanese = file.add_stream("", "begincodespacerange <00> <FF> endcodespacerange "
                                             "beginbfchar <42> <0058> endbfchar");
    const auto cjk = load(type0("/Encoding/90ms-RKSJ-H/ToUnicode " + ref(japanese), "", "Japan1"));
    EXPECT_EQ(unicode_of(cjk, pdf_lookup_cmap(cjk->encoding, 'A'), values)[0], 'A');
    EXPECT_EQ(unicode_of(cjk, pdf_lookup_cmap(cjk->encoding, 'B'), values)[0], 'X');
    // Here ToUnicode is a name and not a stream, and each code is itself the character.
    EXPECT_THAT(text_of(type0("/Encoding/Identity-H/ToUnicode/Identity-H", ""), {0x4E2D, 0x41}),
                ElementsAre(0x4E2D, 'A'));
    // A surrogate on its own is no character.
    EXPECT_THAT(text_of(type0("/Encoding/Identity-V/ToUnicode/Identity-V", ""), {0xD83D}), ElementsAre(0xFFFD));
}

TEST_F(PdfFontTest, CidKeyedCffDataMapsCidsToGlyphsThroughItsCharset)
{
    // Header, Name INDEX, Top DICT INDEX (ROS, charset at 48, CharStrings at 36), String and Global Subr INDEX,
    // CharStrings INDEX of four glyphs, charset.
    const std::string start = from_hex("01000401 000101010241 0001010112 8B8B8B0C1E 1D000000300F 1D0000002411 "
                                       "0000 0000 000401 0102030405 0E0E0E0E");
    // One charset in the three formats: a plain list, then ranges whose count of further CIDs
    // takes one byte or two. Glyph 0 is not written, being CID 0; glyphs 1 to 3 are CIDs 10, 11
    // and 500, which is 0x01F4. The range 000A 01 stands for 10 and 11.
    const std::pair<const char *, bool> charsets[] = {
        {"00 000A 000B 01F4", true},
        {"01 000A 01 01F4 00", true},
        {"02 000A 0001 01F4 0000", true},
    };
    for (const auto &[charset, is_cid_keyed] : charsets) {
        kx::Array<uint16_t> cid_to_gid;
        const std::string cff = start + from_hex(charset);
        EXPECT_TRUE(pdf::map_cids_through_cff_charset(ctx, as_bytes(cff), cid_to_gid)) << charset;
        // The array reaches to the highest CID, 500, and so has 501 entries. CIDs without a glyph,
        // such as 12, give glyph 0.
        ASSERT_EQ(cid_to_gid.size(), 501u) << charset;
        EXPECT_THAT((std::array{cid_to_gid[0], cid_to_gid[10], cid_to_gid[11], cid_to_gid[12], cid_to_gid[500]}),
                    ElementsAre(0, 1, 2, 0, 3))
            << charset;
        cid_to_gid.release(ctx);
    }

    std::string not_cid_keyed = start + from_hex(charsets[0].first);
    // Bytes 15 to 19 are the three operands of ROS and its operator, the mark of a CID-keyed font.
    // Five zeros of one byte each take their place, so the length stays and the other offsets
    // still hold.
    not_cid_keyed.replace(15, 5, from_hex("8B8B8B8B8B"));
    kx::Array<uint16_t> none;
    EXPECT_FALSE(pdf::map_cids_through_cff_charset(ctx, as_bytes(not_cid_keyed), none));
    // 30 bytes end inside the Top DICT. A refusal must leave the array empty.
    EXPECT_FALSE(pdf::map_cids_through_cff_charset(ctx, as_bytes(start.substr(0, 30)), none));
    EXPECT_TRUE(none.empty());
}

/// Big-endian numbers of `size` bytes.
std::string be(uint32_t value, int size)
{
    std::string bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

/// An OpenType file around a CID-keyed CFF font of four empty glyphs for CIDs 0, 10, 11 and 500.
std::string open_type_cid_font()
{
    // A CFF number in its five-byte form. Its size does not depend on the value, so changing an
    // offset cannot move the parts behind it.
    const auto int32 = [](uint32_t value) { return "\x1D" + be(value, 4); };
    // Count, size of an offset, offsets, data. The offsets count from 1 and have one more entry
    // than there are items, each marking an item's end: four items of one byte give 1 2 3 4 5.
    // They are single bytes, so the data must stay below 255 bytes.
    const auto index_of = [](const std::vector<std::string> &items) {
        std::string offsets = be(1, 1), data;
        for (const std::string &item : items)
            offsets += be(static_cast<uint32_t>((data += item).size() + 1), 1);
        return be(static_cast<uint32_t>(items.size()), 2) + "\x01" + offsets + data;
    };
    // The parts from offset 50 on: CharStrings, charset, FDSelect, FDArray, Private.
    const std::string top = from_hex("8B8B8B0C1E") + int32(50) + "\x11" + int32(62) + "\x0F" + int32(77) + "\x0C\x24" +
                            int32(69) + "\x0C\x25";
    // Header 4, Name INDEX 6, Top DICT INDEX 5 + 31 and two empty INDEXes of 2 bytes put
    // CharStrings at 50. From there 12 bytes lead to the charset at 62, 7 to FDSelect at 69, 8 to
    // FDArray at 77 and 12 to Private at 89. Any change of length has to be carried into these
    // numbers. \x8D is the number 2, the size of Private.
    const std::string cff = from_hex("01000401") + index_of({"A"}) + index_of({top}) + be(0, 4) +
                            index_of({"\x0E", "\x0E", "\x0E", "\x0E"}) + from_hex("00 000A 000B 01F4") +
                            from_hex("03 0001 0000 00 0004") + index_of({"\x8D" + int32(89) + "\x12"}) +
                            from_hex("8B14");

    const std::string head =
        be(0x10000, 4) + be(0, 8) + be(0x5F0F3CF5, 4) + be(0, 2) + be(1000, 2) + be(0, 16) + be(0, 8) + be(0, 10);
    // -200 wraps around as an unsigned number and its low two bytes, FF38, are the same value in
    // 16 bits. The closing 4 is the number of entries in hmtx and must agree with it.
    const std::string hhea = be(0x10000, 4) + be(800, 2) + be(-200, 2) + be(0, 26) + be(4, 2);
    // Advance and side bearing are 16 bits each, so the shift puts 500 in the advance and leaves
    // the bearing 0.
    const std::string hmtx = be(500 << 16, 4) + be(500 << 16, 4) + be(500 << 16, 4) + be(500 << 16, 4);
    const std::string maxp = be(0x5000, 4) + be(4, 2);
    // Ordered by tag, as the directory of such a file lists its tables.
    const std::pair<const char *, std::string> tables[] = {
        {"CFF ", cff}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};

    std::string directory = "OTTO" + be(std::size(tables), 2) + be(0, 6), data;
    // The directory is 12 bytes and 16 for each of the five tables, so the first table starts at
    // 92.
    size_t offset = directory.size() + 16 * std::size(tables);
    for (const auto &[tag, table] : tables) {
        // The offset is taken before the table is added to `data`, and the length is the one
        // without padding.
        directory += tag + be(0, 4) + be(static_cast<uint32_t>(offset + data.size()), 4) +
                     be(static_cast<uint32_t>(table.size()), 4);
        data += table;
        data.resize((data.size() + 3) & ~size_t{3});
    }
    return directory + data;
}

TEST_F(PdfFontTest, CidKeyedFontInOpenTypeFindsGlyphsThroughItsCharset)
{
    // The whole OpenType file is embedded rather than the bare CFF data, so the charset has to be
    // found inside its CFF table.
    const int program = file.add_stream("/Subtype/OpenType", open_type_cid_font());
    const auto desc = load("/Subtype/Type0/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType0/BaseFont/X"
                           "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)>>/FontDescriptor<</FontFile3 " +
                           ref(program) + ">>>>]");
    ASSERT_TRUE(desc->is_embedded);
    EXPECT_THAT((std::array{pdf_font_cid_to_gid(ctx, desc.get(), 0), pdf_font_cid_to_gid(ctx, desc.get(), 10),
                            pdf_font_cid_to_gid(ctx, desc.get(), 11), pdf_font_cid_to_gid(ctx, desc.get(), 12),
                            pdf_font_cid_to_gid(ctx, desc.get(), 500)}),
                ElementsAre(0, 1, 2, 0, 3));
}

TEST_F(PdfFontTest, RefusesIncompleteDictionaries)
{
    // The Type 3 cases each add the entry that the one before lacked, which fixes the order of the
    // checks; an empty Widths array counts as present. DescendantFonts alone, without a Subtype,
    // is enough to be taken for a composite font.
    const std::pair<std::string, const char *> cases[] = {
        {"/Subtype/Type0", "cid font is missing descendant fonts"},
        {"/DescendantFonts[]", "unknown cid font type"},
        {"/DescendantFonts[<</Subtype/CIDFontType0>>]", "font missing encoding"},
        {type0("", ""), "font missing encoding"},
        {"/Subtype/Type3", "Type3 font missing Encoding"},
        {"/Subtype/Type3/Encoding/X", "Type3 font missing Widths"},
        {"/Subtype/Type3/Encoding/X/Widths[]", "Type3 font missing CharProcs"},
    };
    for (const auto &broken : cases)
        EXPECT_EQ(error_of([&] { load(broken.first).reset(); }), broken.second);
}

TEST_F(PdfFontTest, LoadingSurvivesRunningOutOfMemory)
{
    const std::string text = "/ToUnicode " + ref(file.add_stream("", "beginbfchar <01> <00660069> endbfchar"));
    const int glyph = file.add_stream("", "1 0 d0");
    // One font of each kind, simple, composite and Type 3, because each is loaded in its own way;
    // the vertical metrics take the composite one through W2 as well.
    const int fonts[] = {
        file.add("<</Subtype/Type1/BaseFont/Courier" + text + ">>"),
        file.add("<<" + type0("/Encoding/Identity-V" + text, "/W[1[2]]/W2[1[2 3 4]]") + ">>"),
        file.add("<</Subtype/Type3/Widths[1]/Encoding/MacRomanEncoding/CharProcs<</a " + ref(glyph) + ">>>>"),
    };
    for (const int font : fonts) {
        fail_each_allocation([&] {
            // Opened anew for each attempt, so that nothing kept by an earlier document spares the
            // load an allocation.
            const auto fresh = open(file);
            // The fixture's load is not used, as it would add another object to the file at each
            // attempt. If loading throws, there is no font to drop.
            pdf_drop_font(ctx, pdf_load_font(ctx, fresh.get(), nullptr, parse(ref(font), fresh.get()).get(), 0));
        });
    }
}

} // namespace
} // namespace kx::test
