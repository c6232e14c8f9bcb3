// LogLuv and ThunderScan.
#include "../stream_fixture.h"

namespace kx::test {
namespace {

class TiffEncodingsTest : public StreamFixture {
protected:
    std::string decode(kx_stream *(*open)(kx_context *, kx_stream *, int), const char *hex, int width, size_t size)
    {
        return read(filter(open, source(from_hex(hex)), width), size);
    }
};

/// The colour's channels, each within `tolerance`.
MATCHER_P2(IsNear, hex, tolerance, "")
{
    return std::ranges::equal(as_bytes(arg), as_bytes(from_hex(hex)),
                              [&](int a, int b) { return std::abs(a - b) <= tolerance; });
}

TEST_F(TiffEncodingsTest, LogLuminanceBecomesGray)
{
    // Levels of nothing, a negative one, 1 and 1/4; a run of five goes on from the low bytes into the next row.
    EXPECT_EQ(to_hex(decode(kx_open_sgilog16, "04 00c0403e  83 00  00 03 3c3c3c  82 00", 4, 8)), "0000ff8000404040");
}

TEST_F(TiffEncodingsTest, LogLuvBecomesRgb)
{
    // A luminance of 1/4 gives 0x80 for the neutral chromaticity, which is (86, 194) / 410.
    EXPECT_THAT(decode(kx_open_sgilog32, "013e 0100 0156 01c2", 1, 3), IsNear("808080", 1));
    EXPECT_THAT(decode(kx_open_sgilog24, "a03fff", 1, 3), IsNear("808080", 1));
    // The first cell of the grid is its violet corner.
    EXPECT_THAT(decode(kx_open_sgilog24, "a00000 000000", 2, 6), IsNear("ff00ff000000", 0));
    EXPECT_THAT(messages_of([&] { decode(kx_open_sgilog24, "a000", 1, 3); }), HasSubstr("premature end of data"));
}

TEST_F(TiffEncodingsTest, ThunderScanPadsEachRow)
{
    EXPECT_EQ(to_hex(decode(kx_open_thunder, "55 6f 9d a1", 8, 99)), "12321412");
    EXPECT_EQ(to_hex(decode(kx_open_thunder, "c7 04", 3, 99)), "777077");
    EXPECT_EQ(to_hex(decode(kx_open_thunder, "c7 01", 1, 99)), "7070");
    EXPECT_EQ(decode(kx_open_thunder, "c7 3f", 64, 99), std::string(32, '\x77'));
}

} // namespace
} // namespace kx::test
