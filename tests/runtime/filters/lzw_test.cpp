/*
 * Feeds LZW code sequences to the decoder and checks both the data and the warnings that come
 * back. compress turns data into codes, pack lays the codes out as bits for one variant, and
 * decode hands the result to a filter opened with the same variant. Tests of damaged input skip
 * compress and list their codes by hand.
 */
#include "../stream_fixture.h"

#include <bit>
#include <map>

namespace kx::test {
namespace {

constexpr int clear = 256, end = 257, first_free = 258, table_size = 4096;

struct Variant {
    int early_change = 1, reverse_bits = 0, old_style = 0;
};

/// Codes for the data, without any clear code after the first.
std::vector<int> compress(std::string_view data)
{
    // Maps a known prefix code and the byte after it to a new code. The last element of codes is
    // the prefix still being extended: "aaa" gives 256, 97, 258, 257. The data must not be empty.
    std::map<std::pair<int, uint8_t>, int> table;
    std::vector<int> codes{clear, static_cast<uint8_t>(data[0])};
    for (const uint8_t byte : data.substr(1)) {
        if (const auto found = table.find({codes.back(), byte}); found != table.end()) {
            codes.back() = found->second;
            continue;
        }
        // A full table takes no more entries, but the codes that it has stay in use.
        if (const int code = first_free + static_cast<int>(table.size()); code < table_size)
            table[{codes.back(), byte}] = code;
        codes.push_back(byte);
    }
    codes.push_back(end);
    return codes;
}

std::string pack(const std::vector<int> &codes, Variant variant)
{
    std::string bytes;
    size_t position = 0;
    unsigned since_clear = 0;
    for (const int code : codes) {
        // The width follows the number of codes since the last clear. With early_change 1 the step
        // to 10 bits comes after 254 codes, where largest is 512, and with 0 one code later.
        const unsigned largest = first_free + since_clear - 1 + variant.early_change;
        const int width = std::min<int>(std::bit_width(largest), 12);
        for (int i = 0; i < width; ++i, ++position) {
            bytes.resize(position / 8 + 1);
            const int bit = code >> (variant.reverse_bits ? i : width - 1 - i) & 1;
            bytes.back() |= static_cast<char>(bit << (variant.reverse_bits ? position % 8 : 7 - position % 8));
        }
        since_clear = code == clear ? 0 : since_clear + 1;
    }
    return bytes;
}

class LzwTest : public StreamFixture {
protected:
    Outcome decode(const std::vector<int> &codes, Variant v = {})
    {
        return read_with_messages(
            filter(kx_open_lzwd, source(pack(codes, v)), v.early_change, 9, v.reverse_bits, v.old_style));
    }
};

using testing::FieldsAre;

TEST_F(LzwTest, DecodesTheExampleOfThePdfStandardAndStopsAtItsEnd)
{
    // Eight codes of 9 bits fill the nine bytes exactly, so "EI" must still be unread in the
    // source.
    const auto chain = source(from_hex("80 0b 60 50 22 0c 0c 85 01") + "EI");
    EXPECT_EQ(read_bytewise(filter(kx_open_lzwd, chain, 1, 9, 0, 0)), "-----A---B");
    EXPECT_EQ(read_all(chain), "EI");
}

TEST_F(LzwTest, DecodesEveryVariantThroughAllCodeSizes)
{
    // The long data overfills the table: to leave room, its codes would have to average over 52
    // bytes each.
    const std::string data = random_bytes(14000, 5), long_data = random_bytes(200'000, 5);
    EXPECT_THAT(decode(compress(data), {1, 0, 0}), FieldsAre(data, ""));
    EXPECT_THAT(decode(compress(data), {0, 0, 0}), FieldsAre(data, ""));
    EXPECT_THAT(decode(compress(long_data), {0, 1, 1}), FieldsAre(long_data, ""));
}

TEST_F(LzwTest, KeepsACodeThatEndsOnTheLastBit)
{
    // Eight 9-bit codes make 72 bits, and no end code follows the 'g'.
    EXPECT_THAT(decode({clear, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}), FieldsAre("abcdefg", ""));
}

TEST_F(LzwTest, SkipsCodesThatAreNotDefined)
{
    // After the second clear 258 has no meaning yet and is skipped, as is 300. The last 258 is
    // then 'C' followed by its own first byte, "CC".
    EXPECT_THAT(decode({clear, 'A', 'B', clear, 258, 'C', 300, 258, end}),
                FieldsAre("ABCCC", HasSubstr("out of range")));
}

TEST_F(LzwTest, StartsAgainWhenTheTableOverflows)
{
    // The first 'a' adds no entry and the next 3838 fill 258 to 4095. Of the two left over, one is
    // tolerated and one reveals the missing clear; 3840 bytes come out of 3841 letters.
    std::vector<int> codes(table_size - first_free + 4, 'a');
    codes.front() = clear;
    const auto [data, messages] = decode(codes);
    EXPECT_EQ(data.size(), codes.size() - 2);
    EXPECT_EQ(messages, "warning: tolerating a single out of range code in lzw decode\n"
                        "warning: missing clear code in lzw decode\n");
}

} // namespace
} // namespace kx::test
