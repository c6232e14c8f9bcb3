#include "../stream_fixture.h"
#include "helpers/processor_time.h"
#include "support/fax_codes.h"

#include <bitset>

namespace kx::test {
namespace {

const std::string eol = "000000000001";

/// Rows are texts of "0" for white and "1" for black, and so is their code.
std::string encode_run(size_t run, char colour)
{
    const bool black = colour == '1';
    std::string bits;
    while (run >= 64) {
        const size_t steps = std::min<size_t>(run / 64, 40);
        const auto &own = black ? fax::black_make_up_codes : fax::white_make_up_codes;
        bits += steps <= own.size() ? own[steps - 1] : fax::extended_make_up_codes[steps - 1 - own.size()];
        run -= steps * 64;
    }
    return bits += (black ? fax::black_terminating_codes : fax::white_terminating_codes)[run];
}

char other(char colour)
{
    return colour == '1' ? '0' : '1';
}

int find(const std::string &row, char colour, int from)
{
    return static_cast<int>(std::min(row.find(colour, from), row.size()));
}

std::string encode_1d(const std::string &row)
{
    std::string bits;
    char colour = '0';
    for (int x = 0; x < std::ssize(row); colour = other(colour)) {
        const int next = find(row, other(colour), x);
        bits += encode_run(next - std::exchange(x, next), colour);
    }
    return bits;
}

/// T.4, 4.2.1.3.3.
std::string encode_2d(const std::string &row, const std::string &above)
{
    const char *vertical[] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
    const int width = static_cast<int>(row.size());
    std::string bits;
    char colour = '0';
    for (int a0 = -1; a0 < width;) {
        const int a1 = find(row, other(colour), a0 + 1);
        int b1 = a0 + 1;
        while (b1 < width && (above[b1] == colour || (b1 == 0 ? '0' : above[b1 - 1]) != colour))
            ++b1;
        if (const int b2 = find(above, colour, b1); b2 < a1) {
            bits += "0001";
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            bits += vertical[a1 - b1 + 3];
            a0 = a1;
            colour = other(colour);
        } else {
            const int a2 = find(row, colour, a1);
            bits += "001" + encode_run(a1 - std::max(a0, 0), colour) + encode_run(a2 - a1, other(colour));
            a0 = a2;
        }
    }
    return bits;
}

std::vector<std::string> random_rows(size_t width)
{
    std::mt19937 random{1};
    std::vector<std::string> rows;
    for (const unsigned longest_run : {3, 3, 9, 9, 70, 70, 70, 900, 3000, 6000, 6000, 2}) {
        std::string &row = rows.emplace_back();
        for (char colour = random() % 2 ? '1' : '0'; row.size() < width; colour = other(colour))
            row.append(1 + random() % longest_run, colour);
        row.resize(width);
    }
    return rows;
}

struct Coding {
    int k = 0, end_of_line = 0, byte_align = 0;
};

std::string encode(const std::vector<std::string> &rows, Coding coding)
{
    std::string bits, above(rows[0].size(), '0');
    for (size_t y = 0; y < rows.size(); above = rows[y++]) {
        const std::string start = coding.end_of_line ? eol : "";
        while (coding.byte_align && y > 0 && (bits.size() + start.size()) % 8 != 0)
            bits += '0';
        const bool two_dimensional = coding.k < 0 || (coding.k > 0 && y % coding.k != 0);
        bits += start + (coding.k <= 0 ? "" : two_dimensional ? "0" : "1");
        bits += two_dimensional ? encode_2d(rows[y], above) : encode_1d(rows[y]);
    }
    return bits;
}

class FaxTest : public StreamFixture {
protected:
    Outcome decode(const std::string &bits, int columns, Coding c = {}, int black_is_1 = 1)
    {
        return read_with_messages(
            filter(kx_open_faxd, source(pack_bits(bits)), c.k, c.end_of_line, c.byte_align, columns, 0, 1, black_is_1));
    }
};

using testing::FieldsAre;

TEST_F(FaxTest, RunCodesFillTheCodeSpace)
{
    // Only words that start with eight zeros are left over, for fill bits and EOL. Any typing error would leave more.
    for (const bool black : {false, true}) {
        for (uint32_t word = 0; word < 1 << fax::longest_code; ++word)
            ASSERT_EQ(fax::find_run(word << (32 - fax::longest_code), black).run >= 0, word >= 32) << word;
    }
}

TEST_F(FaxTest, DecodesEveryCoding)
{
    for (const int width : {1, 61, 5500}) {
        const auto rows = random_rows(width);
        std::string image;
        for (const std::string &row : rows)
            image += pack_bits(row);
        for (const Coding coding :
             {Coding{0}, {0, 1}, {0, 0, 1}, {0, 1, 1}, {3}, {3, 1}, {3, 1, 1}, {-1}, {-1, 0, 1}}) {
            SCOPED_TRACE(testing::Message() << width << " " << coding.k << coding.end_of_line << coding.byte_align);
            EXPECT_THAT(decode(encode(rows, coding), width, coding), FieldsAre(image, ""));
        }
    }
}

TEST_F(FaxTest, DecodesRowsThatChangeAtTheirEndsAndOnEveryPixel)
{
    // Changes in the first and last columns, on every pixel, and rows above and below one another that make the
    // encoder pass over changes of the row above, whichever coding carries them.
    const std::vector<std::string> rows{"1000000001", "0111111110", "1010101010", "0101010101", "1111111111",
                                        "0000000000", "1100110011", "0011001100", "1000000001", "0000000001",
                                        "1000000000", "0110000110", "0001111000", "1111111111", "0101010101"};
    std::string image;
    for (const std::string &row : rows)
        image += pack_bits(row);
    for (const Coding coding : {Coding{0}, {0, 1, 1}, {2}, {2, 1}, {-1}, {-1, 0, 1}, {-1, 1}}) {
        SCOPED_TRACE(testing::Message() << coding.k << coding.end_of_line << coding.byte_align);
        EXPECT_THAT(decode(encode(rows, coding), 10, coding), FieldsAre(image, ""));
    }
}

/// Decodes codes of modes into rows of "0" and "1" straight from T.4, 4.2.1.3, searching the row above for every
/// code, and as the filter treats codes that no encoder writes: a vertical code that would move a0 left of where it
/// is or out of the row, and a tag bit's a0 of 0 that stands for the start of the row.
class ModeModel {
public:
    explicit ModeModel(int width) : width_{width}, above_(width, '0'), row_(width, '0') {}

    /// Answers whether the row is complete.
    bool vertical(int offset)
    {
        paint_to(std::clamp(b1() + offset, 0, width_));
        colour_ = other(colour_);
        return a0_ >= width_;
    }

    bool pass()
    {
        paint_to(next_change(b1()));
        return a0_ >= width_;
    }

    bool horizontal(int first, int second)
    {
        a0_ = std::max(a0_, 0);
        for (const int run : {first, second}) {
            paint_to(a0_ + run);
            colour_ = other(colour_);
        }
        return a0_ >= width_;
    }

    char colour() const { return colour_; }

    /// The longest run that horizontal mode may give now.
    int room() const { return width_ - std::max(a0_, 0); }

    std::string end_row()
    {
        above_ = std::exchange(row_, std::string(width_, '0'));
        a0_ = -1;
        colour_ = '0';
        return above_;
    }

private:
    bool changes_to(int x, char colour) const
    {
        return above_[x] == colour && (x == 0 ? '0' : above_[x - 1]) != colour;
    }

    int b1() const
    {
        int x = a0_ <= 0 && colour_ == '0' ? 0 : a0_ + 1;
        while (x < width_ && !changes_to(x, other(colour_)))
            ++x;
        return x;
    }

    int next_change(int x) const
    {
        for (++x; x < width_ && above_[x] == above_[x - 1];)
            ++x;
        return std::min(x, width_);
    }

    /// Only black is painted, so that a0 moving left leaves what is there.
    void paint_to(int a1)
    {
        for (int x = std::max(a0_, 0); colour_ == '1' && x < a1; ++x)
            row_[x] = '1';
        a0_ = a1;
    }

    int width_;
    std::string above_, row_;
    int a0_ = -1;
    char colour_ = '0';
};

TEST_F(FaxTest, FindsB1WhereverCodesLeaveA0)
{
    // Random codes of every mode, vertical ones most: b1 has to be found again after a0 has moved left of changes
    // already passed, by a pass or by a code to the left, and at both ends of the row.
    const char *vertical[] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
    std::mt19937 random{3};
    for (const int width : {1, 2, 7, 64, 100}) {
        ModeModel model{width};
        std::string bits, image;
        for (int y = 0; y < 60; ++y) {
            for (bool complete = false; !complete;) {
                if (const unsigned pick = random() % 10; pick < 7) {
                    const int offset = static_cast<int>(random() % 7) - 3;
                    bits += vertical[offset + 3];
                    complete = model.vertical(offset);
                } else if (pick < 8) {
                    bits += "0001";
                    complete = model.pass();
                } else {
                    const int first = static_cast<int>(random() % (model.room() + 1));
                    const int second = static_cast<int>(random() % (model.room() - first + 1));
                    bits += "001" + encode_run(first, model.colour()) + encode_run(second, other(model.colour()));
                    complete = model.horizontal(first, second);
                }
            }
            image += pack_bits(model.end_row());
        }
        SCOPED_TRACE(width);
        EXPECT_THAT(decode(bits, width, {-1}), FieldsAre(image, ""));
    }
}

TEST_F(FaxTest, TakesARowCutShortByAnEolAsItsPixelsForTheNextRow)
{
    // The first row paints 4 to 8 black, turns black at 13 through a code to the left of b1 and ends at an EOL. In
    // the next row three codes find b1 at 4, 8 and then none, since the pixels above change only at 4 and 8, and end
    // the row; a fourth starts a third row.
    const std::string first = "001" + encode_run(4, '0') + encode_run(4, '1') + "0000010";
    EXPECT_THAT(decode(eol + first + eol + "1111" + eol + eol, 16, {-1, 1}),
                FieldsAre("\x0F\x00\x0F\x00\x00\x00"s, ""));
}

TEST_F(FaxTest, StopsAtTheEndOfTheBlockOrAfterTheLastRow)
{
    EXPECT_THAT(decode("1" + eol + eol + "1111", 8, {-1}, 0), FieldsAre("\xFF", ""));
    EXPECT_THAT(decode("10011" + eol + eol + eol + eol + eol + eol + "10011", 8), FieldsAre("\0"s, ""));

    const auto chain = source(pack_bits("1001110011") + "\nEI Q");
    EXPECT_EQ(read_all(filter(kx_open_faxd, chain, 0, 0, 0, 8, 2, 0, 1)), "\0\0"s);
    EXPECT_EQ(read_all(chain), "\nEI Q");

    // Longer data is read ahead a word at a time, and what follows it is given back all the same.
    const std::string rest = "\nEI Q\nBT /F1 12 Tf (after) Tj ET";
    const auto longer = source(pack_bits(encode(std::vector<std::string>(6, "00000000"), {})) + rest);
    EXPECT_EQ(read_all(filter(kx_open_faxd, longer, 0, 0, 0, 8, 6, 0, 1)), std::string(6, '\0'));
    EXPECT_EQ(read_all(longer), rest);
}

TEST_F(FaxTest, FindsAlignedEolsWhereverTheFillBitsEnd)
{
    // Rows 7F, 00, 7F, 00, each EOL starting on a byte, so the code of every row ends one bit short of one.
    std::string start_aligned;
    for (const unsigned byte : {0x00, 0x11, 0xC6, 0x00, 0x19, 0x80, 0x00, 0x11, 0xC6, 0x00, 0x19, 0x80})
        start_aligned += std::bitset<8>{byte}.to_string();
    const Coding aligned{0, 1, 1};
    EXPECT_THAT(decode(start_aligned, 8, aligned), FieldsAre("\x7F\x00\x7F\x00"s, ""));

    // EOLs that end on a byte, the first after fill bits too; then an end of block that is not aligned.
    const std::string rows = "0000" + eol + encode_1d("01111111") + "0" + eol + encode_1d("00000000");
    std::string end_of_block;
    for (int i = 0; i < 6; ++i)
        end_of_block += eol;
    EXPECT_THAT(decode(rows + end_of_block + "10011", 8, aligned), FieldsAre("\x7F\x00"s, ""));
}

TEST_F(FaxTest, SkipsFillBitsOfAnyLengthAsThoughOneAtATime)
{
    // However many zeros come before an EOL, between rows and after the last one, they are skipped up to it: the
    // lengths about the 12 bits of an EOL, the 13 of the longest code and the 64 read at once.
    const std::string first = encode_1d("00111100"), second = encode_1d("11000011");
    for (const size_t fill : {0, 1, 11, 12, 13, 14, 51, 52, 53, 63, 64, 65, 100, 4093, 70'000}) {
        const std::string zeros(fill, '0');
        EXPECT_THAT(decode(zeros + eol + first + zeros + eol + second + zeros, 8, {0, 1}), FieldsAre("\x3C\xC3"s, ""))
            << fill;
        EXPECT_THAT(decode("1" + first + zeros + eol + "1" + second + zeros, 8, {2}), FieldsAre("\x3C\xC3"s, ""))
            << fill;
    }
}

TEST_F(FaxTest, SkipsAFloodOfFillBitsWithoutTakingThemOneByOne)
{
    // Zeros that a stage before the decoder may make by the megabyte from a few bytes, as another decoder of wide
    // blank rows does.
    const std::string data =
        pack_bits(encode_1d("00111100")) + std::string(size_t{32} << 20, '\0') + pack_bits(eol + encode_1d("11000011"));
    const double start = processor_seconds();
    EXPECT_THAT(read_with_messages(filter(kx_open_faxd, source(data), 0, 0, 0, 8, 0, 1, 1)),
                FieldsAre("\x3C\xC3"s, ""));
    // Bit by bit it took 0.84 s here; skipped as far as they reach, 0.06 s, and 0.17 s with the address sanitizer.
    EXPECT_LT(processor_seconds() - start, 0.5);
}

TEST_F(FaxTest, LooksForTheFirstEolPastAnyBitsThatCannotBeOne)
{
    // Before the first EOL: ones, runs of ten zeros, which an EOL starts with one more, and fill bits; each at any
    // place among the bits read at once.
    const std::string ones(53, '1'), tens = [] {
        std::string runs;
        for (int i = 0; i < 20; ++i)
            runs += "1" + std::string(10, '0');
        return runs;
    }();
    const std::string row = encode_1d("00111100");
    for (const std::string &before :
         {"1"s, "0000000001"s, ones, tens, "1" + std::string(10, '0') + "1" + std::string(200, '0')}) {
        for (const size_t shift : {0, 1, 5, 13, 40, 63}) {
            EXPECT_THAT(decode(std::string(shift, '1') + before + eol + row, 8, {0, 1}),
                        FieldsAre("\x3C", HasSubstr("doesn't start with EOL")))
                << before << " after " << shift;
        }
    }
}

TEST_F(FaxTest, DeliversWhatThereIsOfADamagedRow)
{
    const std::string start = encode_run(2, '0') + encode_run(3, '1');
    EXPECT_THAT(decode(start, 8), FieldsAre("\x38", ""));
    EXPECT_THAT(decode(start + encode_run(4, '0') + start, 8), FieldsAre("\x38", "error: overflow in 1d faxd\n"));
    EXPECT_THAT(decode("0000001111", 8, {-1}), FieldsAre("\0"s, HasSubstr("uncompressed data")));
    EXPECT_THAT(decode("11" + eol + start, 8, {0, 1}), FieldsAre("\x38", HasSubstr("doesn't start with EOL")));
    EXPECT_THAT(decode(start, 8, {0, 1}), FieldsAre("", HasSubstr("initial EOL not found")));
    EXPECT_THAT(error_of([&] { decode("", -1); }), HasSubstr("too many columns"));
}

} // namespace
} // namespace kx::test
