/*
 * Tests checked arithmetic, saturating conversion and the two cursors at the edges of their
 * ranges. The cursor tests share one array of nine bytes, an odd size that leaves a rest too short
 * for the last read.
 */
#include "support/checked.h"
#include "support/cursor.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(Checked, RefusesOverflowAndNegativeSizes)
{
    EXPECT_EQ(checked_mul(3, 4u, int64_t{5}), 60u);
    // The product is 2^31, one more than INT_MAX.
    EXPECT_FALSE(checked_mul<int>(65536, 32768));
    // The product 4 would fit; the negative factors are what is refused.
    EXPECT_FALSE(checked_mul(-2, -2));
    EXPECT_FALSE(checked_add(SIZE_MAX, 1));
    // A plain sum would wrap round to 1 and seem to fit within 10.
    EXPECT_FALSE(fits_within(UINT64_MAX, 2, 10));
}

TEST(Saturate, GivesTheNearestInteger)
{
    EXPECT_EQ(saturate<int>(-2.9f), -2);
    EXPECT_EQ(saturate<int>(2147483648.0f), INT_MAX);
    EXPECT_EQ(saturate<int>(-INFINITY), INT_MIN);
    EXPECT_EQ(saturate<int>(NAN), 0);
    EXPECT_EQ(saturate<uint8_t>(-1), 0);
    EXPECT_EQ(saturate<int>(UINT_MAX), INT_MAX);
}

constexpr uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F};

TEST(ByteCursor, ReadsZerosPastTheEndAndRemembersIt)
{
    ByteCursor cursor{data};
    EXPECT_EQ(cursor.be<uint32_t>(), 0x12345678u);
    EXPECT_EQ(cursor.le<int16_t>(), -0x4366);
    EXPECT_FALSE(cursor.overrun());
    // Three bytes are left for a read of four, and the result is zero as a whole, not a partial
    // value. Seeking back does not clear the mark.
    EXPECT_EQ(cursor.be<uint32_t>(), 0u);
    cursor.seek(0);
    EXPECT_TRUE(cursor.overrun());
}

TEST(BitCursor, ReadsAcrossBytesAndPastTheEnd)
{
    BitCursor cursor{data};
    EXPECT_EQ(cursor.read(0), 0u);
    EXPECT_EQ(cursor.read(4), 1u);
    EXPECT_EQ(cursor.read(32), 0x23456789u);
    cursor.skip(32);
    // 68 of the 72 bits are used, so the last four, 0xF, come first and zeros fill the rest.
    EXPECT_EQ(cursor.read(8), 0xF0u);
    EXPECT_TRUE(cursor.overrun());
}

} // namespace
} // namespace kx
