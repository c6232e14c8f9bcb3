/*
 * Checks that the predictor filter restores the original samples. For PNG, filter_rows applies the
 * forward filters to random images and the test expects the image back; for TIFF, short rows of
 * differences are written out by hand. Bad parameters are checked through their messages.
 */
#include "../stream_fixture.h"

namespace kx::test {
namespace {

using PredictorTest = StreamFixture;

/// As the PNG standard words it.
int predict(int type, int left, int above, int corner)
{
    const int estimate = left + above - corner;
    const auto nearer = [&](int a, int b) { return std::abs(estimate - a) < std::abs(estimate - b); };
    // On a tie std::min keeps the earliest entry, so the order left, above, corner matters. With
    // left 11, above 8 and corner 10 the estimate is 9; above and corner are both 1 away, and 8 is
    // taken.
    const int predictions[] = {0, left, above, (left + above) / 2, std::min({left, above, corner}, nearer)};
    return predictions[type];
}

std::string filter_rows(const std::string &image, int stride, int pixel_size)
{
    // Samples outside the image count as 0. They are read as unsigned bytes, since averages and
    // distances would differ for negative values.
    const auto sample = [&](int x, int y) { return x < 0 || y < 0 ? 0 : static_cast<uint8_t>(image[y * stride + x]); };
    std::string rows;
    for (int i = 0; i < std::ssize(image); ++i) {
        // The types run 4, 0, 1, 2, 3 and repeat, so the first row already uses type 4 with
        // nothing above it.
        const int x = i % stride, y = i / stride, type = (y + 4) % 5;
        if (x == 0)
            rows += static_cast<char>(type);
        const int prediction =
            predict(type, sample(x - pixel_size, y), sample(x, y - 1), sample(x - pixel_size, y - 1));
        rows += static_cast<char>(sample(x, y) - prediction);
    }
    return rows;
}

TEST_F(PredictorTest, UndoesEveryPngFilterForEveryPixelSize)
{
    constexpr int columns = 37;
    for (const auto &[colors, bits] : {std::pair{1, 1}, {3, 4}, {1, 8}, {3, 8}, {4, 8}, {3, 16}}) {
        const int stride = (columns * colors * bits + 7) / 8;
        for (const unsigned variety : {4, 256}) {
            const std::string image = random_bytes(stride * 11 - 1, variety); // The last row is short.
            // A pixel below one byte counts as one whole byte, and 3 colors of 4 bits count as
            // two.
            const std::string rows = filter_rows(image, stride, (colors * bits + 7) / 8);
            EXPECT_EQ(read_all(filter(kx_open_predict, trickle(rows, 11), 10, columns, colors, bits)), image);
        }
    }
}

TEST_F(PredictorTest, UndoesTiffDifferencing)
{
    const auto undo = [&](const char *hex, int columns, int colors, int bits) {
        return to_hex(read_all(filter(kx_open_predict, source(from_hex(hex)), 2, columns, colors, bits)));
    };
    // Each color adds to the same color of the pixel before, modulo the sample size: 02 + ff gives
    // 01. Every row starts afresh.
    EXPECT_EQ(undo("01ff0202 05060101", 2, 2, 8), "01ff030105060607");
    EXPECT_EQ(undo("00ff0002ffff", 3, 1, 16), "00ff01010100");
    EXPECT_EQ(undo("12f1", 2, 2, 4), "1203");
    // Ten 1-bit columns take two bytes, and the six padding bits come out as 0. The two cases
    // after this end in a short row.
    EXPECT_EQ(undo("88ff 40ff", 10, 1, 1), "f0807f40");
    EXPECT_EQ(undo("1230 21", 3, 1, 4), "136023");
    EXPECT_EQ(undo("0102 0304 05", 2, 1, 8), "0103030705");
}

TEST_F(PredictorTest, ChecksItsParameters)
{
    const auto open = [&](int predictor, int columns, int colors, int bits) {
        // Reading belongs to the checked call too, because the row type 9 is met only in the data.
        return messages_of(
            [&] { read_all(filter(kx_open_predict, source("\x09z"), predictor, columns, colors, bits)); });
    };
    EXPECT_THAT(open(2, 1, 1, 3), HasSubstr("invalid number of bits per component: 3"));
    EXPECT_THAT(open(2, 1, 33, 8), HasSubstr("too many color components (33 > 32)"));
    EXPECT_THAT(open(2, 1 << 28, 1, 8), HasSubstr("too many columns"));
    EXPECT_THAT(open(7, 0, 0, 0), HasSubstr("invalid predictor: 7"));
    EXPECT_THAT(open(12, 1, 1, 8), HasSubstr("unknown png predictor 9"));
}

} // namespace
} // namespace kx::test
