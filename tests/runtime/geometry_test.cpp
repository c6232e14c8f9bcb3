/*
 * Checks matrix and rectangle arithmetic on plain values, without a context. The values overloads
 * turn each struct into an array, so that matchers can compare it element by element, and is_near
 * allows for rounding where exact results are not expected. The rectangle tests also pin down what
 * counts as empty, infinite or out of range.
 */
#include "kelvo/geometry.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre, testing::FloatNear, testing::Pointwise;

auto values(kx_matrix m)
{
    // The cast compiles only while the struct is exactly as large as six floats.
    return std::bit_cast<std::array<float, 6>>(m);
}

auto values(kx_rect r)
{
    return std::bit_cast<std::array<float, 4>>(r);
}

auto values(kx_irect r)
{
    return std::bit_cast<std::array<int, 4>>(r);
}

auto is_near(kx_matrix m)
{
    return Pointwise(FloatNear(1e-4f), values(m));
}

// All six entries differ and the determinant is 2 * 4 - 1 * -3 = 11, so a swapped order of factors
// shows and an inverse exists.
constexpr kx_matrix skewed{2, 1, -3, 4, 5, 6};

TEST(Geometry, ShortcutsAgreeWithConcatenation)
{
    // The left matrix applies first: the translation by 10 is not scaled to 20. The pre functions
    // therefore put their operation on the left and the post function on the right.
    EXPECT_THAT(values(kx_concat(kx_scale(2, 2), kx_translate(10, 0))), ElementsAre(2, 0, 0, 2, 10, 0));
    EXPECT_THAT(values(kx_pre_scale(skewed, 2, 3)), is_near(kx_concat(kx_scale(2, 3), skewed)));
    EXPECT_THAT(values(kx_post_scale(skewed, 2, 3)), is_near(kx_concat(skewed, kx_scale(2, 3))));
    EXPECT_THAT(values(kx_pre_shear(skewed, 2, 3)), is_near(kx_concat(kx_shear(2, 3), skewed)));
    EXPECT_THAT(values(kx_pre_translate(skewed, 2, 3)), is_near(kx_concat(kx_translate(2, 3), skewed)));
    for (const float degrees : {0, 30, 90, 180, 270, -45})
        EXPECT_THAT(values(kx_pre_rotate(skewed, degrees)), is_near(kx_concat(kx_rotate(degrees), skewed)));
}

TEST(Geometry, RotatesByAnyAngle)
{
    // Quarter turns must be exact, without the tiny remainders of sine and cosine. Angles are
    // reduced by whole turns first: 450 becomes 90, and 1e10 leaves 280.
    EXPECT_THAT(values(kx_rotate(450)), ElementsAre(0, 1, -1, 0, 0, 0));
    EXPECT_THAT(values(kx_rotate(-90)), ElementsAre(0, -1, 1, 0, 0, 0));
    EXPECT_THAT(values(kx_rotate(30)), is_near({0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0}));
    EXPECT_THAT(values(kx_rotate(1e10f)), is_near(kx_rotate(280)));
    for (const float degrees : {INFINITY, -INFINITY, NAN, -1e-20f})
        EXPECT_EQ(values(kx_rotate(degrees)), values(kx_identity));
}

TEST(Geometry, InvertsWhatIsNotSingular)
{
    EXPECT_THAT(values(kx_concat(skewed, kx_invert_matrix(skewed))), is_near(kx_identity));

    const kx_matrix tiny = kx_scale(0x1p-14f, 0x1p-14f);
    kx_matrix inverse = kx_identity;
    // The determinant is 2^-28. kx_invert_matrix hands such a matrix back unchanged, while
    // kx_try_invert_matrix inverts it and returns 0.
    EXPECT_EQ(values(kx_invert_matrix(tiny)), values(tiny));
    EXPECT_EQ(kx_try_invert_matrix(&inverse, tiny), 0);
    // A singular matrix returns 1 and leaves the earlier result in place, as the next line checks.
    EXPECT_EQ(kx_try_invert_matrix(&inverse, kx_scale(1, 0)), 1);
    EXPECT_THAT(values(inverse), ElementsAre(16384, 0, 0, 16384, 0, 0));
}

TEST(Geometry, RoundsRectanglesWithinTheCoordinateLimit)
{
    constexpr int limit = 1 << 24;
    // Lower edges round down and upper edges up. A rectangle without area becomes all zeros, and
    // one with swapped edges becomes infinite.
    EXPECT_THAT(values(kx_irect_from_rect({0.5f, 0.5f, 1.5f, 1.5f})), ElementsAre(0, 0, 2, 2));
    EXPECT_THAT(values(kx_irect_from_rect({0.5f, 0.5f, 0.5f, 9})), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(values(kx_irect_from_rect({NAN, 0, INFINITY, 1})), ElementsAre(-limit, 0, limit, 1));
    EXPECT_TRUE(kx_is_infinite_irect(kx_irect_from_rect({0.7f, 0, 0.2f, 1})));
    // Overhangs of 0.0005 are forgiven, so 10.0005 stays 10 while 10.5 still grows to 11.
    EXPECT_THAT(values(kx_round_rect({-0.0005f, 0, 10.0005f, 10.5f})), ElementsAre(0, 0, 10, 11));
    EXPECT_THAT(values(kx_round_rect({-3e9f, 0, 3e9f, 10})), ElementsAre(-limit, 0, limit, 10));
}

TEST(Geometry, CombinesEmptyAndInfiniteRectangles)
{
    constexpr kx_rect box{0, 0, 10, 10}, line{5, 5, 5, 20};
    EXPECT_EQ(values(kx_intersect_rect(box, kx_infinite_rect)), values(box));
    EXPECT_THAT(values(kx_intersect_rect(box, {20, 20, 30, 30})), ElementsAre(0, 0, 0, 0));
    // Rectangles that merely touch keep the place of the shared edge, unlike disjoint ones, which
    // give zeros.
    EXPECT_THAT(values(kx_intersect_rect(box, {10, 0, 20, 10})), ElementsAre(10, 0, 10, 10));
    // The line has no width and counts as empty, so its reach down to 20 is ignored. It is not
    // translated either, but it can be expanded.
    EXPECT_EQ(values(kx_union_rect(line, box)), values(box));
    EXPECT_TRUE(kx_is_infinite_rect(kx_union_rect(box, kx_infinite_rect)));
    EXPECT_EQ(values(kx_translate_rect(line, 1, 1)), values(line));
    EXPECT_THAT(values(kx_expand_rect(line, 1)), ElementsAre(4, 4, 6, 21));
    // The empty rectangle takes part as the point (0, 0).
    EXPECT_THAT(values(kx_include_point_in_rect(kx_empty_rect, {3, -4})), ElementsAre(0, -4, 3, 0));
    // An empty rectangle is contained in the box, even though this one reaches y = 20.
    EXPECT_TRUE(kx_contains_rect(box, line));
    EXPECT_FALSE(kx_contains_rect(box, {1, 1, 11, 2}));
    // The lower edges belong to the rectangle, the upper ones do not.
    EXPECT_TRUE(kx_is_point_inside_rect({0, 0}, box));
    EXPECT_FALSE(kx_is_point_inside_rect({10, 5}, box));
}

TEST(Geometry, IntegerRectanglesSaturate)
{
    // Each edge is clamped by itself: -5 + INT_MIN stops at INT_MIN, while 10 + INT_MIN fits.
    EXPECT_THAT(values(kx_translate_irect({1, -5, 10, 10}, INT_MAX, INT_MIN)),
                ElementsAre(INT_MAX, INT_MIN, INT_MAX, INT_MIN + 10));
    EXPECT_THAT(values(kx_expand_irect({-5, -5, 5, 5}, INT_MAX)), ElementsAre(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
}

TEST(Geometry, MapsPagesOntoWholePixels)
{
    constexpr kx_rect letter{0, 0, 612, 792};
    EXPECT_THAT(values(kx_transform_rect({0, 0, 10, 20}, kx_scale(-1, 2))), ElementsAre(-10, 0, 0, 40));
    // At 144 dpi the page is 1224 by 1584 pixels. The quarter turn swaps the sides and the result
    // is moved back to the origin.
    EXPECT_THAT(values(kx_transform_rect(letter, kx_transform_page(letter, 144, 90))), ElementsAre(0, 0, 1584, 1224));
    // The height of 20.4 pixels is rounded to 20, so the vertical scale is 20 / 10.2 instead of 2.
    // The zero width keeps the plain scale of 2.
    EXPECT_THAT(values(kx_transform_page({5, 0, 5, 10.2f}, 144, 0)), is_near({2, 0, 0, 20 / 10.2f, -10, 0}));
}

} // namespace
