/*
 * Compares find_colour with a plain search, pixel by pixel, over rows of pseudo-random runs. The
 * widths lie around byte and 64-bit word boundaries, and each start from 0 up to the width itself
 * is tried in both colours. The rows come from a fixed seed, so a failure repeats.
 */
#include "support/fax_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx::fax {
namespace {

bool is_black(const std::vector<uint8_t> &row, int x)
{
    // The leftmost pixel is the top bit of its byte: pixel 10 is bit 5 of byte 1.
    return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

TEST(FaxRows, FindColourFindsTheFirstPixelOfTheColourWithinTheWidthOnly)
{
    uint32_t state = 7;
    for (const int width : {1, 7, 8, 9, 63, 64, 65, 71, 72, 200}) {
        // Runs of every length up to a few words, and bits of either colour past the width, which must not count.
        for (const int longest_run : {1, 3, 20, 90, 300}) {
            std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
            bool black = false;
            for (int x = 0, run = 0; x < (width + 7) / 8 * 8; ++x, --run) {
                if (run <= 0) {
                    // Unsigned arithmetic may wrap. The run length is taken from the upper half,
                    // as the low bits of such a generator repeat soon.
                    state = state * 1664525 + 1013904223;
                    run = 1 + static_cast<int>(state >> 16) % longest_run;
                    black = !black;
                }
                if (x >= width ? (state >> (x % 16)) & 1 : black)
                    row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> x % 8);
            }
            for (const bool colour : {false, true}) {
                for (int x = 0; x <= width; ++x) {
                    int expected = x;
                    // When the colour does not occur again, the answer is the width, as it is for
                    // a start at the width.
                    while (expected < width && is_black(row, expected) != colour)
                        ++expected;
                    ASSERT_EQ(find_colour(row.data(), width, x, colour), expected)
                        << "width " << width << ", run " << longest_run << ", from " << x << ", black " << colour;
                }
            }
        }
    }
}

} // namespace
} // namespace kx::fax
