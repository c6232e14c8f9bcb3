/*
 * Tests how character maps are parsed, looked up and used to decode strings, for maps built into
 * the library, read from text and embedded in a PDF. Several tests write a small map as text, load
 * it through the fixture and compare the results of decode() and values_of() with figures worked
 * out by hand. Two others get their expectations from a second source: a simple reader of the
 * published files, and an array that is updated alongside the map. Error and warning texts are
 * compared as well, so rewording one in the library fails a test here.
 */
#include "pdf/content/cmap/cmap.h"

#include "helpers/files.h"
#include "helpers/pdf_builder.h"

#include <array>
#include <random>
#include <sstream>

namespace kx::test {
namespace {

using Values = std::vector<int>;

Values values_of(const pdf_cmap *cmap, unsigned code)
{
    int values[PDF_CMAP_MAX_VALUES];
    return {values, values + pdf_lookup_cmap_full(cmap, code, values)};
}

/// The code and its length.
std::pair<unsigned, int> decode(const pdf_cmap *cmap, std::string_view string)
{
    const Bytes bytes = as_bytes(string);
    // The 99 shows up in the comparison if the call leaves the code unset. Even an empty string is
    // expected to set it, to 0.
    unsigned code = 99;
    const int length = pdf_decode_cmap(cmap, bytes.data(), bytes.data() + bytes.size(), &code);
    return {code, length};
}

class CMapTest : public PdfTest {
protected:
    Ref<pdf_cmap> load(std::string_view text)
    {
        return own(pdf_load_cmap(ctx, own(kx_open_buffer(ctx, buffer_of(text).get())).get()));
    }

    Ref<pdf_cmap> load(pdf_document *doc, int num)
    {
        return own(pdf_load_embedded_cmap(ctx, doc, parse(ref(num), doc).get()));
    }
};

// One code and what it maps to, with ranges spread out into their codes. The values are a single
// CID, or the Unicode values of a bf entry.
struct PublishedMapping {
    int length;
    unsigned code;
    Values values;
};

/// Reads a published file by its layout of one entry to a line.
std::vector<PublishedMapping> read_published(const std::string &text)
{
    std::vector<PublishedMapping> mappings;
    std::istringstream lines{text};
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        // A line such as "100 begincidrange" makes the block "cidrange". Entries of code space and
        // notdef blocks begin with '<' too, and the block's name is what keeps them out.
        if (const size_t start = line.find(" begin"); start != line.npos)
            block = line.substr(start + 6);
        if (!line.starts_with('<') || !(block.starts_with("cid") || block.starts_with("bf")))
            continue;
        std::ranges::replace_if(
            line, [](char c) { return c == '<' || c == '>'; }, ' ');
        std::istringstream words{line};
        const std::vector<std::string> fields{std::istream_iterator<std::string>{words}, {}};

        Values values;
        if (block.starts_with("cid"))
            values.push_back(std::stoi(fields.back()));
        for (size_t at = 0; block.starts_with("bf") && at < fields.back().size(); at += 4)
            values.push_back(std::stoi(fields.back().substr(at, 4), nullptr, 16));
        // D83D DFFE becomes 0x10000 + 0x3D * 0x400 + 0x3FE = 0x1F7FE. Joining the halves before
        // the range is spread makes the count go up from the character, not from its second half.
        if (values.size() == 2 && values[0] >> 10 == 0xD800 >> 10)
            values = {0x10000 + (values[0] & 0x3FF) * 0x400 + (values[1] & 0x3FF)};

        // In a range the last field but one is the upper limit. In an entry for one character it
        // is the code itself, which gives a range of one.
        const auto high = std::stoul(fields[fields.size() - 2], nullptr, 16);
        for (auto code = std::stoul(fields[0], nullptr, 16); code <= high; ++code, ++values.back())
            mappings.push_back({int(fields[0].size() / 2), unsigned(code), values});
    }
    return mappings;
}

TEST_F(CMapTest, BuiltInAndParsedCMapsMapAsPublished)
{
    int checked = 0;
    for (const auto &file : std::filesystem::recursive_directory_iterator{KELVO_CMAP_DIR}) {
        const std::string name = file.path().filename().string();
        const pdf_cmap *builtin = pdf_load_builtin_cmap(ctx, name.c_str());
        if (!builtin)
            continue;
        ++checked;
        const std::string text = read_file(utf8_from_path(file.path()));
        const auto parsed = load(text);
        EXPECT_EQ(builtin->wmode, name.ends_with("V")) << name;
        EXPECT_EQ(parsed->wmode, builtin->wmode) << name;
        if (parsed->usecmap_name[0])
            pdf_set_usecmap(ctx, parsed.get(), pdf_load_system_cmap(ctx, parsed->usecmap_name));

        for (const auto &[length, code, values] : read_published(text)) {
            uint8_t bytes[8]{};
            store_be<uint32_t>(bytes, code);
            // Skips the leading zero bytes: 0x8140 of length 2 leaves 81 40, followed by the four
            // zeros at the end of the array. So decode() has to stop after the code, not at the
            // end of the string.
            const auto string = as_text(Bytes{bytes}.subspan(4 - length));
            // A mapping with too many values is expected to be left out whole, not cut short.
            const Values expected = values.size() <= PDF_CMAP_MAX_VALUES ? values : Values{};
            for (const pdf_cmap *cmap : {builtin, static_cast<const pdf_cmap *>(parsed.get())}) {
                ASSERT_EQ(decode(cmap, string), std::pair(code, length)) << name;
                ASSERT_EQ(values_of(cmap, code), expected) << name << ' ' << code;
            }
        }
        for (unsigned code = 0; code <= 0xFFFF; ++code)
            ASSERT_EQ(pdf_lookup_cmap(builtin, code), pdf_lookup_cmap(parsed.get(), code)) << name << ' ' << code;
    }
    // Maps without a built-in counterpart are passed over silently above, so without this count
    // the test could pass after comparing few maps or none.
    EXPECT_EQ(checked, 65);
}

TEST_F(CMapTest, BuiltInCMapsAreConstant)
{
    pdf_cmap *cmap = pdf_load_system_cmap(ctx, "GBK-X");
    // Dropping a built-in map does not release it, and the lines below rely on that by using it
    // afterwards.
    pdf_drop_cmap(ctx, cmap);
    EXPECT_EQ(pdf_cmap_size(ctx, cmap), 0u);
    EXPECT_THAT(error_of([&] { pdf_set_cmap_wmode(ctx, cmap, 1); }), HasSubstr("cannot change"));
    EXPECT_EQ(error_of([&] { pdf_load_system_cmap(ctx, "Adobe-Japan2-UCS2"); }),
              "no builtin cmap file: Adobe-Japan2-UCS2");
}

TEST_F(CMapTest, LaterMappingsWinWhereTheyOverlap)
{
    constexpr unsigned span = 200;
    std::mt19937 random{1};
    // The second base lays the span across 0x10000, from 0xFF9C to 0x10063. The third ends it at
    // 0xFFFFFFFF, where one past the last code wraps to 0.
    for (const unsigned base : {0u, 0x10000u - span / 2, 0u - span}) {
        const auto cmap = own(pdf_new_cmap(ctx));
        std::vector<Values> expected(span);
        for (int i = 0; i < 60; ++i) {
            const unsigned low = random() % span;
            const unsigned high = std::min<unsigned>(low + random() % 30, span - 1);
            const int out = static_cast<int>(low + random() % 3 * 0x8000);
            pdf_map_range_to_range(ctx, cmap.get(), base + low, base + high, out);
            for (unsigned code = low; code <= high; ++code)
                expected[code] = {out + int(code - low)};

            const unsigned single = random() % span;
            expected[single] = {i, 1, 2};
            pdf_map_one_to_many(ctx, cmap.get(), base + single, expected[single].data(), 3);
        }
        pdf_sort_cmap(ctx, cmap.get());
        for (unsigned code = 0; code < span; ++code)
            ASSERT_EQ(values_of(cmap.get(), base + code), expected[code]) << base + code;
        // For the last base this asks for code 0, which must not have been mapped by a range that
        // ran over the end.
        EXPECT_THAT(values_of(cmap.get(), base + span), IsEmpty());
    }
}

TEST_F(CMapTest, DecodesByteByByteBeforeComparingNumbers)
{
    const auto cmap = load("begincodespacerange <00> <80> <8140> <9FFC> <82308130> <8239FE39> endcodespacerange");
    EXPECT_EQ(decode(cmap.get(), "\x81\x40"), std::pair(0x8140u, 2));
    // 82 can begin a code in either longer space, but 30 is not within 40 to FC, the second byte
    // of the shorter one. So four bytes are taken, although 0x8230 as a number lies between 0x8140
    // and 0x9FFC.
    EXPECT_EQ(decode(cmap.get(), "\x82\x30\x81\x30"), std::pair(0x82308130u, 4));
    EXPECT_EQ(decode(cmap.get(), "\x82\x30"), std::pair(0x8230u, 2));
    // The length is 1 even with nothing to read, so callers must check for the end of the string
    // themselves.
    EXPECT_EQ(decode(cmap.get(), ""), std::pair(0u, 1));
}

TEST_F(CMapTest, CodesOutsideTheCodeSpacesTakeTheLengthTheyBeginAndTheirNotdefMapping)
{
    // All codes of a notdef range share one CID, so 05 gives 500, not 505. A CID range counts up:
    // 41 gives 1 + 0x41 - 0x20 = 0x22.
    const auto cmap = load("begincodespacerange <00> <7F> <8140> <9FFC> <82308130> <8239FE39> endcodespacerange "
                           "begincidrange <20> <7E> 1 <8140> <817E> 633 endcidrange "
                           "beginnotdefrange <00> <1F> 500 <8100> <81FF> 9 endnotdefrange "
                           "beginnotdefchar <8141> 8 <10> 501 endnotdefchar");
    const struct {
        std::string_view bytes;
        int length;
        unsigned code;
        int cid;
    } cases[] = {
        {"A", 1, 'A', 0x22},                // mapped
        {"\x81\x41", 2, 0x8141, 633 + 1},   // mapped, which counts for more than a notdef mapping
        {"\x05", 1, 0x05, 500},             // a notdef range
        {"\x10", 1, 0x10, 501},             // the later notdef mapping
        {"\x7F", 1, 0x7F, 0},               // in a code space, mapped to nothing
        {"\x81\x20", 2, 0x8120, 9},         // the first byte begins codes of two bytes
        {"\x82\x20\x00\x00", 2, 0x8220, 0}, // as a number, it lies in a code space
        {"\x82", 1, 0x82, 0},               // cut short
        {"\xA0\x41", 1, 0xA0, 0},           // begins none: as long as the shortest code
    };
    for (const auto &[bytes, length, code, cid] : cases) {
        const auto *start = reinterpret_cast<const unsigned char *>(bytes.data());
        const pdf::DecodedCode decoded = pdf::decode_cid(*cmap, start, start + bytes.size());
        EXPECT_EQ(std::tuple(decoded.length, decoded.code, decoded.cid), std::tuple(length, code, cid)) << bytes;
        EXPECT_EQ(decode(cmap.get(), bytes), std::pair(code, length)) << bytes;
    }
}

TEST_F(CMapTest, FindsOneByteCodesAsStringsDecodeThemWhateverFollows)
{
    const auto cmap = load("begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
                           "begincidrange <20> <7E> 1 <8140> <817E> 633 endcidrange");
    std::array<int, 256> cids;
    pdf::find_one_byte_codes(*cmap, cids);
    EXPECT_EQ(cids[0x41], 0x22);
    EXPECT_EQ(cids[0x10], 0);
    // These are the 127 bytes from 81 to FF. No code begins with A0 to FF, yet they are marked
    // too, so the mark says no more than that the byte is not a whole code by itself.
    EXPECT_EQ(std::ranges::count(cids, pdf::longer_code), 0xFF - 0x80);
    for (int byte = 0; byte < 256; ++byte) {
        for (const unsigned char next : {0x00, 0x40, 0xFF}) {
            const unsigned char bytes[] = {static_cast<unsigned char>(byte), next};
            const pdf::DecodedCode decoded = pdf::decode_cid(*cmap, bytes, std::end(bytes));
            if (cids[byte] != pdf::longer_code) {
                ASSERT_EQ(std::pair(cids[byte], 1), std::pair(decoded.cid, decoded.length)) << byte;
            }
        }
    }
}

TEST_F(CMapTest, ReadsEveryFormOfUnicodeDestination)
{
    const auto cmap = load("beginbfrange <10> <12> <00660066> <20> <21> [<0061> <62> <006300640065>] "
                           "<30> <32> <D83DDFFE> endbfrange beginbfchar <11> <0041> <40> <> endbfchar");
    // A range counts up in its last UTF-16 unit, so 12 gives 'f' and 'f' + 2 = 'h'. From D83D
    // DFFE, 31 gives DFFF and thus 0x1F7FF, but 32 gives E000, which is no low surrogate, and the
    // two units stay apart. In the array <62> is half a unit and gives nothing, and the third item
    // lands on 22, past the range's end.
    const std::map<unsigned, Values> expected{
        {0x10, {'f', 'f'}},      {0x11, {'A'}},     {0x12, {'f', 'h'}},       {0x20, {'a'}}, {0x21, {}},
        {0x22, {'c', 'd', 'e'}}, {0x31, {0x1F7FF}}, {0x32, {0xD83D, 0xE000}}, {0x40, {}},
    };
    for (const auto &[code, values] : expected)
        EXPECT_EQ(values_of(cmap.get(), code), values) << code;
    EXPECT_EQ(pdf_lookup_cmap(cmap.get(), 0x10), -1);
}

TEST_F(CMapTest, ReportsMalformedText)
{
    const std::pair<const char *, const char *> errors[] = {
        {"begincodespacerange <00> 5", "expected string or endcodespacerange"},
        {"begincidrange <00> 5", "expected string"},
        {"begincidchar <00> <01>", "expected integer"},
        {"beginbfchar", "expected string or endbfchar"},
        {"beginbfrange <00> <01> 5", "expected string or array or endbfrange"},
        {"beginbfrange <00> <01> [", "expected string or ]"},
    };
    // These faults end the load with an error, while those in the list below give a warning and
    // let it finish.
    for (const auto &error : errors)
        EXPECT_EQ(error_of([&] { load(error.first).reset(); }), error.second);

    std::string many_spaces = "begincodespacerange";
    for (int i = 0; i < 40; ++i)
        many_spaces += "<00><01>";
    const std::pair<std::string, const char *> warnings[] = {
        {"/CMapName (Foo) def", "expected name after CMapName in cmap"},
        {"/CMapName /Foo beginbfrange <010000> <010001> <0041> endbfrange", "bf_range limits out of range in cmap Foo"},
        {"begincidrange <02> <01> 0 endcidrange", "range limits out of range"},
        {"beginbfchar <01> (eighteen bytes....) endbfchar", "ignoring one to many mapping"},
        {many_spaces + "endcodespacerange", "too many code space ranges"},
    };
    for (const auto &warning : warnings)
        EXPECT_THAT(messages_of([&] { load(warning.first).reset(); }), HasSubstr(warning.second));
}

TEST_F(CMapTest, EmbeddedCMapUsesTheCMapThatItsTextNames)
{
    PdfBuilder file;
    const std::string text = " usecmap begincodespacerange <0000> <FFFF> endcodespacerange "
                             "begincidrange <0041> <0041> 36 endcidrange";
    const int identity = file.add_stream("", "/Identity-H" + text);
    const int unknown = file.add_stream("", "/NoSuchCMap" + text);
    // Here the dictionary and the text name different parents. The dictionary's wins: 25 is
    // expected to give 3, not the 25 of Identity-H.
    const int entry = file.add_stream("/UseCMap " + ref(file.add_stream("", "begincidchar <0025> 3 endcidchar")),
                                      "/Identity-H" + text);
    const auto doc = open(file);

    const auto used = load(doc.get(), identity);
    EXPECT_EQ(pdf_lookup_cmap(used.get(), 0x41), 36);
    EXPECT_EQ(pdf_lookup_cmap(used.get(), 0x25), 0x25);
    EXPECT_EQ(pdf_lookup_cmap(load(doc.get(), entry).get(), 0x25), 3);
    Ref<pdf_cmap> alone;
    // A parent that cannot be found costs a warning, not the map itself. Code 25, which the text
    // does not map, then has no value.
    EXPECT_THAT(messages_of([&] { alone = load(doc.get(), unknown); }), HasSubstr("cannot find CMap NoSuchCMap"));
    EXPECT_EQ(pdf_lookup_cmap(alone.get(), 0x25), -1);
}

TEST_F(CMapTest, FollowsUseCMapButNotWithoutEnd)
{
    PdfBuilder file;
    // The number is written out because it is not known until add_stream() returns. It has to come
    // out as 3 for the stream to name itself, so adding a stream before this one would break the
    // loop.
    const int circle = file.add_stream("/UseCMap 3 0 R", "");
    const int base = file.add_stream("/UseCMap/Identity-H", "begincidchar <0001> 7 endcidchar");
    // Each stream names the one added just before it, which relies on consecutive numbers. So base
    // + 40 is forty links away from base.
    for (int i = 0; i < 40; ++i)
        file.add_stream("/WMode 1/UseCMap " + ref(base + i), "");
    const auto doc = open(file);

    EXPECT_EQ(error_of([&] { load(doc.get(), circle).reset(); }), "recursive CMap");
    // This chain has an end, but it is longer than the loader will follow, and the error is the
    // same as for a loop. Twenty links, below, are still accepted.
    EXPECT_EQ(error_of([&] { load(doc.get(), base + 40).reset(); }), "recursive CMap");
    const auto cmap = load(doc.get(), base + 20);
    EXPECT_EQ(pdf_cmap_wmode(ctx, cmap.get()), 1);
    // The two-byte code space comes from Identity-H at the far end of the chain, as does the value
    // of 2, while 1 gets its 7 from base.
    EXPECT_EQ(decode(cmap.get(), "AB"), std::pair(0x4142u, 2));
    EXPECT_EQ(pdf_lookup_cmap(cmap.get(), 1), 7);
    EXPECT_EQ(pdf_lookup_cmap(cmap.get(), 2), 2);
    // The half of the chain that is in the store counts too.
    EXPECT_EQ(error_of([&] { load(doc.get(), base + 40).reset(); }), "recursive CMap");
}

} // namespace
} // namespace kx::test
