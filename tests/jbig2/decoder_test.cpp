/*
 * Encodes a small picture in many JBIG2 codings, decodes the streams and compares the packed pages
 * with the picture. The functions at the top build streams, and `codings` gathers them for the
 * tests that decode them whole, cut up, stopped, damaged or short of memory. Most decoding goes
 * through decode(), which feeds a context in pieces, collects warnings and the page, and checks
 * that no block is left over. Further tests bound the work and memory that a few bytes can cause,
 * and compare composition and the standard code tables with simple models.
 */
#include "encoder.h"
#include "jbig2/bitmap.h"
#include "jbig2/coding/huffman.h"
#include "jbig2/segment.h"

#include <bitset>
#include <gmock/gmock.h>
#include <random>

namespace kx::test {
namespace {

using namespace std::literals;
using testing::HasSubstr;

// Since y / 2 is a whole number, rows 0 and 1 are alike, as are 2 and 3, which gives typical
// prediction rows to repeat. A row of 44 pixels packs into 6 bytes, so the page has 72. The
// constants below and `codings` are built from this one and must come after it.
const Picture picture = Picture::of(44, 12, [](int x, int y) { return (x * x + y / 2 * x * 3) % 7 < 3; });
const Picture left_half = picture.cut(0, 0, 22, 12), right_half = picture.cut(22, 0, 22, 12);
const std::string page = page_segment(44, 12);
const std::string refinement_offsets = "\xFF\xFF\xFF\xFF";

/// Counts blocks, and refuses large ones and all after the first few.
struct Memory : Jbig2MemoryHooks {
    // Mutable because the hooks receive a const pointer. By default the grants never run out in
    // practice, and only the limit on size applies.
    mutable size_t grants_left = SIZE_MAX, live = 0;

    Memory()
    {
        // Without captures, so that it converts to a plain function pointer. It finds its counters
        // by casting the hooks, which therefore must be part of a Memory.
        alloc = [](const Jbig2MemoryHooks *hooks, size_t size) -> void * {
            const auto &self = *static_cast<const Memory *>(hooks);
            // The limit is 131072 bytes for one block; a larger request is refused without using
            // up a grant.
            if (self.grants_left == 0 || size > 1 << 17)
                return nullptr;
            --self.grants_left, ++self.live;
            return std::malloc(size);
        };
        free = [](const Jbig2MemoryHooks *hooks, void *block) {
            // A free too many would wrap the count round to a huge number, so it fails the check
            // for 0 as a leak does.
            --static_cast<const Memory *>(hooks)->live;
            std::free(block);
        };
    }
};

// The page is packed rows, or empty if none was delivered; the problems are messages of at least
// warning level, a line each.
struct Outcome {
    std::string page;
    std::string problems;
};

Outcome decode(std::string_view stream, size_t piece = SIZE_MAX, const Memory &memory = {},
               Jbig2ContextFlags options = JBIG2_EMBEDDED_STREAM, const Jbig2GlobalsContext *globals = nullptr)
{
    Outcome outcome;
    const auto note = [](void *problems, const char *text, Jbig2MessageLevel level, int32_t) {
        // Lesser messages are left out, so that an empty string can stand for a clean decode.
        if (level >= JBIG2_MSG_WARNING)
            *static_cast<std::string *>(problems) += text + "\n"s;
    };
    // With no memory granted there may be no context; the page then stays empty, and the blocks
    // are still checked.
    if (Jbig2Context *context = jbig2_context_create(&memory, options, globals, note, &outcome.problems)) {
        // The last piece may be shorter: 16 bytes in pieces of 7 go in as 7, 7 and 2. SIZE_MAX
        // feeds the stream at once.
        for (; !stream.empty(); stream.remove_prefix(std::min(piece, stream.size())))
            jbig2_feed_data(context, as_bytes(stream).data(), std::min(piece, stream.size()));
        jbig2_finish_page(context);
        if (const Jbig2Bitmap *bitmap = jbig2_take_page(context)) {
            // Damage can make a page of gigabytes that no region reached: its tail is then given by its length.
            const Jbig2PageTail tail = jbig2_page_tail(context, bitmap);
            const char fill = tail.black ? '\xFF' : '\0';
            outcome.page = std::string{as_text(jbig2_bitmap_bytes(bitmap))} +
                           (tail.bytes <= 1 << 20 ? std::string(tail.bytes, fill)
                                                  : "and " + std::to_string(tail.bytes) + " bytes of " + fill);
            // The bytes were copied into the outcome above, since the bitmap returns to the
            // context here, before that is destroyed.
            jbig2_hand_back_page(context, bitmap);
        }
        jbig2_context_destroy(context);
    }
    EXPECT_EQ(memory.live, 0u);
    return outcome;
}

/// Feeds the stream whole and then a byte at a time; both must give the picture without a warning.
void expect_picture(std::string_view stream, const Picture &wanted, const std::string &label)
{
    // Pieces of one byte make the decoder wait within every header and every field, not just
    // between segments.
    for (const size_t piece : {SIZE_MAX, size_t{1}}) {
        const Outcome outcome = decode(stream, piece);
        EXPECT_EQ(outcome.problems, "") << label << ", in pieces of " << piece;
        EXPECT_TRUE(outcome.page == wanted.packed()) << label << ", in pieces of " << piece;
    }
}

// Spaces only group the digits. The result is filled up to whole bytes, so text that must go on at
// a byte boundary takes a call of its own.
std::string pack_bits(std::string bits)
{
    std::erase(bits, ' ');
    return Picture::of(int(bits.size()), 1, [&](int x, int) { return bits[x] == '1'; }).packed();
}

std::string generic(int number, const std::vector<Point> &at, bool typical = false)
{
    return page + segment(1, 38, region_info(44, 12) + generic_coding(picture, number, at, typical));
}

std::string of_unknown_length()
{
    // The length field is bytes 7 to 10 of the 11-byte header. With an unknown length, the row
    // count that follows the data decides: the region claims 99 rows but has 12.
    return page + segment(1, 38, "").replace(7, 4, be(~0u)) + region_info(44, 99) + generic_coding(picture) + be(12);
}

std::string in_stripes()
{
    // The page's height is unknown and its stripes have at most 5 rows. The end-of-stripe segment
    // names row 4, the last of the first stripe, and the regions of 5, 4 and 3 rows bring the page
    // to 12.
    return page_segment(44, ~0u, 0x8005) + generic_segment(1, picture.cut(0, 0, 44, 5)) + segment(2, 50, be(4)) +
           generic_segment(3, picture.cut(0, 5, 44, 4), {0, 5}) + generic_segment(4, picture.cut(0, 9, 44, 3), {0, 9});
}

/// A region may start on the last row that the current stripe allows.
std::string on_the_stripe_edge()
{
    // Here no end-of-stripe segment stands between the first two regions, so the second starts at
    // row 5 while the first stripe, rows 0 to 4, is still current.
    return page_segment(44, ~0u, 0x8005) + generic_segment(1, picture.cut(0, 0, 44, 5)) +
           generic_segment(2, picture.cut(0, 5, 44, 5), {0, 5}) + segment(3, 50, be(9)) +
           generic_segment(4, picture.cut(0, 10, 44, 2), {0, 10});
}

std::string refined_off_origin()
{
    Encoder encoder;
    // The refinement refers to no segment, so it refines what the page holds at its place. That is
    // why the left half is drawn there first, and why the result replaces it instead of being
    // combined with it.
    encoder.refinement(right_half, left_half);
    return page + generic_segment(1, left_half) + generic_segment(2, left_half, {22, 0}) +
           segment(3, 42,
                   region_info(22, 12, {22, 0}, JBIG2_COMBINE_REPLACE) + '\0' + refinement_offsets + encoder.finish());
}

/// Exports an empty glyph and the left half.
std::string arithmetic_dictionary()
{
    Encoder encoder;
    encoder.number("DH", 12);
    // Widths are coded as differences within a height class: 0 gives the empty glyph and 22 the
    // next one. The empty value ends the class.
    encoder.number("DW", 0);
    encoder.number("DW", 22);
    encoder.generic(left_half, 0, nominal_offsets);
    encoder.number("DW", {});
    // Export flags are run lengths that start with glyphs not exported: none of those, then both
    // glyphs.
    encoder.number("EX", 0);
    encoder.number("EX", 2);
    return segment(1, 0, be(0, 2) + offset_bytes(nominal_offsets) + be(2) + be(2) + encoder.finish());
}

/// Places the left half by its bottom right corner, and then refines it into the right half.
std::string refined_text(uint32_t instance_count = 2)
{
    Encoder encoder;
    encoder.number("DT", 0);
    // Row 11 is the bottom row. The first glyph covers columns 0 to 21, and the step of 1 below
    // starts the second at column 22.
    encoder.number("DT", 11);
    encoder.number("FS", 0);
    encoder.symbol_id(1, 1);
    encoder.number("RI", 0);
    encoder.number("DS", 1);
    encoder.symbol_id(1, 1);
    for (const auto &[name, value] : {std::pair{"RI", 1}, {"RDW", 0}, {"RDH", 0}, {"RDX", -2}, {"RDY", 1}})
        encoder.number(name, value);
    // The offset must be the RDX and RDY just coded, or the decoder would compare with other
    // reference pixels than the encoder did.
    encoder.refinement(right_half, left_half, {-2, 1});
    encoder.number("DS", {});
    const std::string header = region_info(44, 12) + be(0x22, 2) + refinement_offsets + be(instance_count);
    return page + arithmetic_dictionary() + segment(2, 6, header + encoder.finish(), "\1");
}

/// The same with Huffman codes, from an uncompressed collective bitmap. A custom table codes the height.
std::string huffman_text()
{
    // The table's range starts at 12 and stops before 14, with one line of a 1-bit prefix and a
    // 1-bit offset. Height 12 is thus the "0 0" that opens the symbols.
    const std::string table = segment(1, 53, "\0"s + be(12) + be(14) + pack_bits("1 1  0  0"));
    // The width is 11 plus the six bits 001011, which makes 22. The bitmap size of 0 means raw
    // rows, and these start at a byte boundary, hence two calls of pack_bits around them.
    const std::string symbols =
        pack_bits("0 0  11110 001011  111111  0 0000") + left_half.packed() + pack_bits("0 0000  0 0001");
    Encoder encoder;
    encoder.refinement(right_half, left_half);
    const std::string refinement = encoder.finish();
    // There are 35 code lengths of four bits, of which only the second is not 0, and then one bit
    // for the length of the single symbol's code.
    const std::string code_lengths = pack_bits("0000 0001" + std::string(33 * 4, '0') + "0");
    const std::string instances =
        pack_bits("0 0  00 0000000 0 0  00 1 0 1  0 0 0 0 10" + std::bitset<8>(refinement.size() - 16).to_string());
    return page + table + segment(2, 0, be(0x0D, 2) + be(1) + be(1) + symbols, "\1") +
           segment(3, 6,
                   region_info(44, 12) + be(0x13, 2) + be(0, 2) + refinement_offsets + be(2) + code_lengths +
                       instances + refinement + pack_bits("01"),
                   "\2");
}

/// Two patterns, which are the halves.
std::string halftone()
{
    Encoder patterns, cells;
    // The patterns are coded side by side as one bitmap, the whole picture, which the decoder cuts
    // every 22 columns.
    patterns.generic(picture, 2, {{-22, 0}});
    // One bit for each of two cells: the first takes pattern 0, the second pattern 1. The grid's
    // step is in 1/256 of a pixel, so 22 << 8 puts the second cell at column 22.
    cells.generic(Picture::of(2, 1, [](int x, int) { return x == 1; }), 0, nominal_offsets);
    const std::string grid = be(2) + be(1) + be(0) + be(0) + be(22 << 8, 2) + be(0, 2);
    return page + segment(1, 16, "\4\x16\x0C" + be(1) + patterns.finish()) +
           segment(2, 22, region_info(44, 12) + '\0' + grid + cells.finish(), "\1");
}

// Every stream here must give exactly `picture` on a white page of 44 x 12. An entry added here
// also goes through the tests for stopping, damage and failing memory.
const std::map<std::string, std::string> codings = {
    {"template 0", generic(0, nominal_offsets)},
    {"template 0, moved pixels", generic(0, {{-1, 0}, {9, -1}, {-128, -3}, {5, -7}})},
    {"template 1, typical", generic(1, {{3, -1}}, true)},
    {"template 2", generic(2, {{2, -1}})},
    {"template 3, moved pixel, typical", generic(3, {{-6, 0}}, true)},
    {"unknown length", of_unknown_length()},
    {"stripes", in_stripes()},
    {"stripe edge", on_the_stripe_edge()},
    {"refinement", refined_off_origin()},
    {"text", refined_text()},
    {"huffman text", huffman_text()},
    {"halftone", halftone()},
};

TEST(Jbig2, EveryCodingGivesThePictureWholeOrByteByByte)
{
    for (const auto &[name, stream] : codings)
        expect_picture(stream, picture, name);
}

// Dots that the refinement keeps or drops, and one that it adds in a row that is then not typical.
TEST(Jbig2, RefinesWithTypicalPrediction)
{
    const Picture dots = Picture::of(16, 12, [](int x, int y) { return x % 4 == 1 && y % 3 == 1; });
    // The dot at (1, 1) goes, as (0 + 0) % 3 is 0, while that at (5, 1) stays. The added dot at
    // (3, 9) is in a row without dots.
    const Picture wanted =
        Picture::of(16, 12, [&](int x, int y) { return dots.at(x, y) ? (x / 4 + y / 3) % 3 != 0 : x == 3 && y == 9; });
    for (const int number : {0, 1}) {
        Encoder encoder;
        encoder.refinement(wanted, dots, {}, number, true);
        // In the flags, bit 0 is the template and bit 1 turns typical prediction on. Only template
        // 0 has adaptive pixels, so only it is followed by offsets.
        const std::string stream = page_segment(16, 12) + generic_segment(1, dots) +
                                   segment(2, 42,
                                           region_info(16, 12, {}, JBIG2_COMBINE_REPLACE) + char(number | 2) +
                                               (number == 0 ? refinement_offsets : "") + encoder.finish());
        expect_picture(stream, wanted, "template " + std::to_string(number));
    }
}

// A region among the shared segments stays there for every page that refines it.
TEST(Jbig2, SharedRegionsServeEveryPage)
{
    std::string shared = refined_text().substr(page.size());
    // The type is the fifth byte of a segment, after its number. As an intermediate region the
    // text is kept for others to refer to instead of being drawn.
    shared[arithmetic_dictionary().size() + 4] = Jbig2SegmentRecord::intermediate_text;
    Jbig2Context *loader = jbig2_context_create(nullptr, JBIG2_EMBEDDED_STREAM, nullptr, nullptr, nullptr);
    ASSERT_EQ(jbig2_feed_data(loader, as_bytes(shared).data(), shared.size()), 0);

    const Picture inverse = Picture::of(44, 12, [](int x, int y) { return !picture.at(x, y); });
    Encoder encoder;
    encoder.refinement(inverse, picture);
    const std::string stream =
        page + segment(3, 42, region_info(44, 12) + '\0' + refinement_offsets + encoder.finish(), "\2");
    // The second round fails if the first page used up or changed the shared region.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = decode(stream, SIZE_MAX, {}, JBIG2_EMBEDDED_STREAM, jbig2_globals_from_context(loader));
        EXPECT_EQ(outcome.problems, "");
        EXPECT_TRUE(outcome.page == inverse.packed());
    }
    // The loader became the globals and is released as such, after the last context that refers to
    // it.
    jbig2_globals_destroy(loader);
}

TEST(Jbig2, ReadsAFileWithAllHeadersFirst)
{
    const std::string region = generic_segment(1, picture);
    // The page's and the region's headers are 11 bytes each. They come first, together with the
    // end-of-file segment, and the data parts follow in the same order.
    const std::string file = "\x97JB2\r\n\x1A\n\0"s + be(1) + page.substr(0, 11) + region.substr(0, 11) +
                             segment(2, 51, "") + page.substr(11) + region.substr(11);
    // Pieces of 7 bytes split the file's own header too. The extra "!" must bring a warning
    // without costing the page.
    const Outcome outcome = decode(file + "!", 7, {}, JBIG2_STANDALONE_FILE);

    EXPECT_TRUE(outcome.page == picture.packed());
    EXPECT_EQ(outcome.problems, "garbage beyond end of file\n");
}

TEST(Jbig2, DecodesFaxCodedRows)
{
    // White 2 and black 3; the same shifted by one; then a pass over it; then the end of the block.
    const std::string rows = pack_bits("001 0111 10 1   011 011 1   0001 1   000000000001 000000000001");
    // The first row is 00111000 and the second 00011100. The pass leaves the third white, and the
    // fourth, which the block's end cuts off, stays white.
    EXPECT_EQ(decode(page_segment(8, 4) + segment(1, 38, region_info(8, 4) + '\1' + rows)).page, "\x38\x1C\0\0"s);
}

TEST(Jbig2, RefusesWorkThatItsInputCannotJustify)
{
    // Each of the 1000 classes takes two bytes and holds no symbol: a height step, the end of the
    // class and a bitmap size of 0, with four bits to fill the byte.
    const std::string empty_classes = segment(1, 0, be(1, 2) + be(1) + be(1) + pack_bits([] {
                                                        std::string bits;
                                                        for (int i = 0; i < 1000; ++i)
                                                            bits += "0 111111 0 0000 0000";
                                                        return bits;
                                                    }()));
    Encoder too_tall;
    // One more than the largest signed 32-bit number.
    too_tall.number("DH", int64_t{1} << 31);
    const std::string beyond_32_bits =
        segment(1, 0, be(0, 2) + offset_bytes(nominal_offsets) + be(1) + be(1) + too_tall.finish());
    // Each stream goes with a part of the message that must refuse it.
    const std::pair<std::string, const char *> cases[] = {
        {page_segment(8, 1 << 16) + segment(1, 38, region_info(1 << 30, 8) + generic_coding(picture)), "can describe"},
        // 131,001 patterns of 16 x 255 pixels from 8 bytes.
        {page + segment(1, 16, "\0\x10\xFF"s + be(0x1FFB8) + std::string(8, '\x5A')), "can describe"},
        {page + segment(1, 42, region_info(1 << 16, 1 << 16) + "\1\xFF\xAC"), "prevent DOS"},
        {page + segment(1, 6, region_info(1 << 20, 1 << 10) + be(0, 2) + be(1) + "\xFF\xAC"), "prevent DOS"},
        {page + segment(1, 22, region_info(1 << 20, 1 << 10) + '\0' + be(1) + be(1) + std::string(12, '\0')),
         "prevent DOS"},
        {page + empty_classes, "too many height classes"},
        {page + beyond_32_bits, "failed to decode height class delta"},
        {refined_text(~0u), "failed to decode text region"},
        {generic(1, {{0, 0}}), "adaptive template pixel is out of field"},
        {page + segment(1, 38, region_info(8, 8) + '\x10' + std::string(24, '\0')), "12 adaptive template pixels"},
        {generic(0, nominal_offsets).substr(0, 70), "incomplete segment"},
    };
    for (const auto &[stream, problem] : cases) {
        const Outcome outcome = decode(stream);
        EXPECT_THAT(outcome.problems, HasSubstr(problem));
        EXPECT_NE(outcome.page, "") << "the page so far is still delivered";
    }
}

// The picture's data without its end marker, for a region and a pattern dictionary that are far taller: the rows
// that the data describes, and then a few more, are all that is decoded.
TEST(Jbig2, StopsDecodingWellPastTheEndOfItsData)
{
    constexpr int tall = 1 << 14;
    const auto without_marker = [](std::string coding) {
        // The end marker is two bytes. What then comes last must not be 0xFF, since that could
        // begin a marker with whatever follows.
        coding.resize(coding.size() - 2);
        EXPECT_NE(coding.back(), '\xFF');
        return coding;
    };
    const Outcome outcome = decode(page_segment(44, tall) +
                                   segment(1, 38, region_info(44, tall) + without_marker(generic_coding(picture))));
    EXPECT_THAT(outcome.problems, HasSubstr("ran out of data after"));
    const std::string rows = picture.packed();
    // 6 bytes times 16384 rows are 98304, which still fits into the largest block that Memory
    // grants.
    ASSERT_EQ(outcome.page.size(), rows.size() / 12 * tall);
    // Only the first half of the real rows is compared, as the missing end may spoil the last
    // ones. The final quarter of the page must be blank, which shows that decoding stopped well
    // before it.
    EXPECT_TRUE(outcome.page.substr(0, rows.size() / 2) == rows.substr(0, rows.size() / 2));
    EXPECT_EQ(outcome.page.find_first_not_of('\0', outcome.page.size() * 3 / 4), std::string::npos);

    Encoder encoder;
    encoder.generic(picture, 0, {{-44, 0}, {-3, -1}, {2, -2}, {-2, -2}});
    // Asks for 1025 patterns, though the data describes just one.
    const std::string patterns = segment(1, 16, "\0\x2C\x0C"s + be(1 << 10) + without_marker(encoder.finish()));
    EXPECT_THAT(decode(page + patterns).problems, HasSubstr("ran out of data after"));
}

// At a marker the decoder makes up the bits that a coder may leave out, but not for millions of pixels.
TEST(Jbig2, MakesUpLittlePastAMarker)
{
    constexpr int taller = 1 << 16;
    const std::string stream =
        page_segment(44, taller) + segment(1, 38, region_info(44, taller) + generic_coding(picture));
    std::string problems;
    const auto note = [](void *text, const char *message, Jbig2MessageLevel, int32_t) {
        *static_cast<std::string *>(text) += message;
    };
    // Uses the default memory, because the page takes 6 x 65536 = 393216 bytes and Memory would
    // refuse such a block.
    Jbig2Context *context = jbig2_context_create(nullptr, JBIG2_EMBEDDED_STREAM, nullptr, note, &problems);
    jbig2_feed_data(context, as_bytes(stream).data(), stream.size());
    jbig2_context_destroy(context);
    EXPECT_THAT(problems, HasSubstr("ran out of data after"));
}

// A page gets rows only as regions reach them, and a clipped page no more than its clip, so that a few bytes that
// describe a huge page cost little. Memory refuses blocks of more than 128 kB.
TEST(Jbig2, MakesOnlyTheRowsThatRegionsReachWithinTheClip)
{
    const Memory memory;
    // Gives the rows that are really held, then after a bar the number of bytes in the tail and
    // its colour, b or w.
    const auto decode_clipped = [&](const std::string &stream, uint32_t width, uint32_t height) {
        std::string page, problems;
        const auto note = [](void *text, const char *message, Jbig2MessageLevel, int32_t) {
            *static_cast<std::string *>(text) += message;
        };
        Jbig2Context *context = jbig2_context_create(&memory, JBIG2_EMBEDDED_STREAM, nullptr, note, &problems);
        // Set before any data is fed, so that the page's own segment already meets the clip.
        jbig2_clip_pages(context, width, height);
        jbig2_feed_data(context, as_bytes(stream).data(), stream.size());
        jbig2_finish_page(context);
        const Jbig2Bitmap *bitmap = jbig2_take_page(context);
        EXPECT_TRUE(bitmap) << problems;
        const Jbig2PageTail tail = jbig2_page_tail(context, bitmap);
        page = std::string{as_text(jbig2_bitmap_bytes(bitmap))} + "|" + std::to_string(tail.bytes) +
               (tail.black ? "b" : "w");
        jbig2_hand_back_page(context, bitmap);
        jbig2_context_destroy(context);
        return page;
    };
    // No region reaches the page, so none of its rows is held and the tail counts the whole 8192 x
    // 65535 bytes.
    EXPECT_EQ(decode_clipped(page_segment(65535, 65535), UINT32_MAX, UINT32_MAX),
              "|" + std::to_string(8192 * 65535) + "w");
    // Clipped to 16 x 3, a row is 2 bytes, which makes a tail of 6; the page's flags make it
    // black.
    EXPECT_EQ(decode_clipped(segment(0, 48, be(65535) + be(65535) + std::string(8, '\0') + "\4" + be(0, 2)), 16, 3),
              "|6b");
    EXPECT_EQ(decode_clipped(page + generic_segment(1, picture), 20, 5), picture.cut(0, 0, 20, 5).packed() + "|0w");
    // A refinement of the page reads it beyond the pixel it decodes, also beyond the clip.
    for (const auto &[width, height] : {std::pair{23, 12}, {30, 12}, {43, 12}, {44, 2}, {44, 7}, {44, 11}, {30, 7}}) {
        EXPECT_EQ(decode_clipped(refined_off_origin(), width, height),
                  picture.cut(0, 0, width, height).packed() + "|0w")
            << width << " x " << height;
    }
    // A region 2^20 rows tall whose data goes on, decoded only as far as the clip.
    EXPECT_EQ(
        decode_clipped(page_segment(44, 1 << 20) + segment(1, 38, region_info(44, 1 << 20) + generic_coding(picture)),
                       44, 12),
        picture.packed() + "|0w");
    // The region covers rows 3 to 8, so 9 rows are held, the first three white, and the other 31
    // are tail.
    EXPECT_EQ(decode_clipped(page_segment(44, 40) + generic_segment(1, picture.cut(0, 0, 44, 6), {0, 3}), 44, 40),
              std::string(6 * 3, '\0') + picture.cut(0, 0, 44, 6).packed() + "|" + std::to_string(6 * 31) + "w");
    EXPECT_EQ(memory.live, 0u);
}

// Of a text, halftone or refinement region that goes onto the page, only what lands on it is made: these could not be
// held whole in blocks of 128 kB. A refinement keeps its width, since each coded row depends on the whole row above.
TEST(Jbig2, MakesOnlyThePartOfARegionThatLandsOnThePage)
{
    const auto enlarged = [](std::string stream, const std::string &info, const std::string &larger) {
        // Changes the last match, since the region to enlarge comes last in its stream. The new
        // text must be as long as the old, or the segment's length would no longer fit.
        return stream.replace(stream.rfind(info), info.size(), larger);
    };
    // A bitmap of 4000 x 4000 needs 500 bytes a row, 2000000 in all, far beyond what Memory
    // grants.
    const std::string whole = region_info(44, 12), past_the_page = region_info(4000, 4000);
    const std::string right = region_info(22, 12, {22, 0}, JBIG2_COMBINE_REPLACE);
    const std::pair<std::string, std::string> cases[] = {
        {"text", enlarged(refined_text(), whole, past_the_page)},
        {"huffman text", enlarged(huffman_text(), whole, past_the_page)},
        {"halftone", enlarged(halftone(), whole, past_the_page)},
        {"refinement", enlarged(refined_off_origin(), right, region_info(22, 1 << 20, {22, 0}, JBIG2_COMBINE_REPLACE))},
    };
    for (const auto &[name, stream] : cases)
        expect_picture(stream, picture, name);

    // Column 44 is the first one past the right edge, so nothing lands on the page, which must
    // stay white and come with a warning.
    const Outcome beside = decode(page + segment(1, 6, region_info(8, 8, {44, 0}) + std::string(6, '\0')));
    EXPECT_EQ(beside.page, std::string(6 * 12, '\0'));
    EXPECT_THAT(beside.problems, HasSubstr("ignoring 8 x 8 region at (44, 0) outside of page"));
}

// The decoder asks between rows and strips whether to stop, and leaves the rest of the region white.
TEST(Jbig2, StopsBetweenRowsWhenAsked)
{
    Memory asking;
    asking.stop_requested = [](const Jbig2MemoryHooks *) { return true; };
    for (const auto &[name, stream] : codings)
        EXPECT_EQ(decode(stream, SIZE_MAX, asking).page, std::string(picture.packed().size(), '\0')) << name;
}

TEST(Jbig2, SurvivesDamageAndFailingMemory)
{
    // Without a seed of its own the generator repeats its sequence, so a failure comes back with
    // the same damage.
    std::minstd_rand random;
    for (const auto &[name, stream] : codings) {
        for (size_t i = 0; i < stream.size(); ++i) {
            std::string damaged = stream;
            // Flips exactly one bit of the byte. Nothing is compared here: the decoder has to end
            // normally and, by the check in decode(), free its blocks.
            damaged[i] = static_cast<char>(damaged[i] ^ 1 << random() % 8);
            decode(damaged);
            // Cuts the stream off before this byte, from nothing at all up to all but the last
            // one.
            decode(stream.substr(0, i));
        }
        Memory memory;
        size_t grants = 0;
        do {
            // Allows one block more each round, so that every allocation fails once, until a
            // decode is without problems. The limit of 100 keeps the loop from running on if that
            // never happens.
            memory.grants_left = grants++;
        } while (!decode(stream, 64, memory).problems.empty() && grants < 100);
        EXPECT_LT(grants, 100u) << name;
    }
}

TEST(Jbig2, ComposesLikeAPixelByPixelModel)
{
    const jbig2::Host host{{&jbig2_default_hooks}, jbig2_stderr_message, nullptr, JBIG2_MSG_FATAL};
    const auto bitmap_of = [&](const Picture &pixels) {
        Jbig2Bitmap bitmap = jbig2_bitmap_create(host, pixels.width, pixels.height);
        // Copies the packed rows as they are, so both sides must fill their rows up to whole
        // bytes.
        std::ranges::copy(pixels.packed(), bitmap.data.begin());
        return bitmap;
    };
    for (int i = 0; i < 5 * 33 * 80; ++i) {
        // Over the 13200 rounds, widths run from 1 to 33, the left edge from -34 to 45 and the top
        // from -5 to 13. The source thus also lies wholly outside the page on each of its four
        // sides.
        const int op = i % 5, width = i / 5 % 33 + 1, left = i / 165 - 34, top = i % 7 * 3 - 5;
        const Picture source = picture.cut(5, 1, width, 4);
        const Picture expected = Picture::of(44, 12, [&](int x, int y) {
            // Read before it is known whether the source covers the pixel, so at() must accept
            // coordinates outside the picture.
            const bool d = picture.at(x, y), s = source.at(x - left, y - top);
            const bool covered = x >= left && x < left + width && y >= top && y < top + 4;
            // The operations stand in the order of the values of Jbig2CombineOp, since `op` is
            // cast to it below.
            return covered ? std::array{d || s, d && s, d != s, d == s, s}[op] : d;
        });
        Jbig2Bitmap destination = bitmap_of(picture);
        jbig2_image_compose(destination, bitmap_of(source), left, top, Jbig2CombineOp(op));
        ASSERT_EQ(as_text(destination.data), expected.packed()) << op << " " << width << " " << left;
    }
}

// Any nine bits start with a code, and the lines' ranges join without gaps or overlaps.
TEST(Jbig2, StandardTablesAreComplete)
{
    const jbig2::Host host{{&jbig2_default_hooks}, jbig2_stderr_message, nullptr, JBIG2_MSG_FATAL};
    for (int number = 1; number <= 15; ++number) {
        const auto table = Jbig2CodeTable::standard(number);
        std::map<int64_t, int64_t> counts; // By first value.
        for (uint32_t prefix = 0; prefix < 1 << 9;) {
            // The nine bits go to the top of two bytes, and zeros follow, so the decoded value is
            // the lowest one that starts with them.
            const std::string data = be(prefix << 7, 2) + std::string(8, '\0');
            BitCursor bits{as_bytes(data)};
            const jbig2::Number first = table.decode(host, bits);
            const int length = static_cast<int>(bits.position());
            ASSERT_GT(length, 0) << "table " << number;
            // A code of 12 bits has 3 beyond the nine, so it stands for 8 values in a row. Codes
            // for no value and the open-ended ranges, with 32 bits or more, are left out.
            if (first && length < 32)
                counts[first.value] = int64_t{1} << std::max(length - 9, 0);
            // A code of 5 bits leaves 4 of the nine free, so the next 16 prefixes decode alike and
            // are stepped over.
            prefix += 1 << std::max(9 - length, 0);
        }
        for (auto range = counts.begin(); std::next(range) != counts.end(); ++range)
            EXPECT_EQ(range->first + range->second, std::next(range)->first) << "table " << number;
    }
}

} // namespace
} // namespace kx::test
