/*
 * Strokes lines and curves through PathFixture and checks the masks by area, by distance from the
 * curve or as a picture of dashes. pen() and dashed() build the styles; expect_area repeats a
 * stroke under three matrices, and dashes_along turns one row of pixels into text. The last test
 * feeds extreme numbers to the stroker and chiefly requires that it returns.
 */
#include "render/path_fixture.h"

#include <numbers>

namespace kx::test {
namespace {

constexpr double pi = std::numbers::pi;

kx_stroke_state pen(float width, kx_linecap cap = KX_LINECAP_BUTT, kx_linejoin join = KX_LINEJOIN_MITER)
{
    kx_stroke_state style = kx_default_stroke_state;
    style.line_width = width;
    // Sets the dash caps along with the end caps, so a test that needs them to differ has to
    // change one afterwards.
    style.start_cap = style.dash_cap = style.end_cap = cap;
    style.line_join = join;
    return style;
}

kx_stroke_state dashed(kx_stroke_state style, std::initializer_list<float> dashes, float phase = 0)
{
    // The count isn't checked, so the pattern must fit into dash_list.
    std::ranges::copy(dashes, style.dash_list);
    style.dash_len = static_cast<int>(dashes.size());
    style.dash_phase = phase;
    return style;
}

class StrokeTest : public PathFixture {
protected:
    /// The first 16 pixels of a line along row 0.
    std::string dashes_along(float from, float to, const kx_stroke_state &style)
    {
        const auto mask = stroke(path_through({{from, 0.5f}, {to, 0.5f}}), style);
        std::string picture;
        // A line of width 1 centred on y = 0.5 fills row 0 exactly, so a sample shows how much of
        // its column is dashed; from about half on it prints as '#'.
        for (int x = 0; x < 16; ++x)
            picture += *pixel_at(*mask, x, 0) > 127 ? '#' : '.';
        return picture;
    }

    /// Upright, askew and mirrored, so that every piece is seen to wind the same way.
    void expect_area(const Ref<kx_path> &path, const kx_stroke_state &style, double area)
    {
        const kx_matrix askew = kx_concat(kx_rotate(20), kx_translate(10, 0));
        // None of these matrices changes an area, so the same expected value holds for all three.
        // The tolerance of 2.5 pixels allows for edges that cut through pixels.
        for (const kx_matrix ctm : {kx_identity, askew, kx_matrix{0, 1, 1, 0, 0, 0}})
            EXPECT_NEAR(area_of(*stroke(path, style, ctm)), area, 2.5) << "under " << ctm.a;
    }
};

TEST_F(StrokeTest, CapsAddTheirArea)
{
    const auto line = path_through({{10, 20}, {30, 20}});
    // The body is 20 * 10 = 200. Two half discs of radius 5 add 25 pi, two squares of 5 by 10 add
    // 100, and two triangles of height 5 add 50.
    expect_area(line, pen(10, KX_LINECAP_BUTT), 200);
    expect_area(line, pen(10, KX_LINECAP_ROUND), 200 + 25 * pi);
    expect_area(line, pen(10, KX_LINECAP_SQUARE), 300);
    expect_area(line, pen(10, KX_LINECAP_TRIANGLE), 250);

    // A line of no length has no body, so only its caps can show: round ones make a full disc,
    // butt ones nothing.
    const auto point = path_through({{20, 20}, {20, 20}});
    expect_area(point, pen(10, KX_LINECAP_ROUND), 25 * pi);
    expect_area(point, pen(10, KX_LINECAP_BUTT), 0);
}

TEST_F(StrokeTest, JoinsAddTheirAreaOnEitherTurn)
{
    const Points square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    // The reversed list turns the other way, which puts the joins on the opposite side of the
    // line.
    for (const Points &corners : {square, Points{square.rbegin(), square.rend()}}) {
        const auto path = path_through(corners, true);
        // A 30 by 30 square less the 10 by 10 hole and the four 5 by 5 outer corners, which is
        // 700. Mitres fill the corners whole, round joins add four quarter discs, and bevels fill
        // half. The path is closed, so the square caps add nothing.
        constexpr double without_corners = 900 - 100 - 4 * 25;
        expect_area(path, pen(10, KX_LINECAP_SQUARE, KX_LINEJOIN_MITER), without_corners + 100);
        expect_area(path, pen(10, KX_LINECAP_SQUARE, KX_LINEJOIN_ROUND), without_corners + 25 * pi);
        expect_area(path, pen(10, KX_LINECAP_SQUARE, KX_LINEJOIN_BEVEL), without_corners + 50);

        kx_stroke_state limited = pen(10);
        // A right-angled mitre needs a limit of sqrt(2), about 1.41, so this one falls back to a
        // bevel.
        limited.miter_limit = 1.05f;
        expect_area(path, limited, without_corners + 50);
        limited.line_join = KX_LINEJOIN_MITER_XPS;
        // This join cuts the tip off instead. The tip is 7.07 from the corner and the cut at 5.25,
        // which removes a right-angled triangle of height 1.82 and area 1.82 squared, about 3.3,
        // at each corner.
        expect_area(path, limited, without_corners + 100 - 4 * std::pow(5 * (std::sqrt(2) - 1.05), 2));
    }
    // The second leg runs back over the first, so it adds no area. At the full turn only a round
    // join sticks out, by half a disc.
    expect_area(path_through({{10, 20}, {30, 20}, {15, 20}}), pen(10), 200);
    expect_area(path_through({{10, 20}, {30, 20}, {15, 20}}), pen(10, KX_LINECAP_BUTT, KX_LINEJOIN_ROUND),
                200 + 12.5 * pi);
}

TEST_F(StrokeTest, ARoundPenCoversWhatLiesWithinItsRadius)
{
    auto path = path_through({{4, 40}});
    kx_quadto(ctx, path.get(), 24, -30, 44, 40);
    const auto mask = stroke(path, pen(9, KX_LINECAP_ROUND, KX_LINEJOIN_ROUND));

    for_each_pixel(*mask, [&](int x, int y) {
        double distance = INFINITY;
        // A step of 1 / 256 is exact in binary, so t reaches 1 and the end of the curve is
        // included. The expressions below are the curve from above, written out for x and y.
        for (double t = 0; t <= 1; t += 1.0 / 256)
            distance = std::min(distance, std::hypot(4 + 40 * t - x - 0.5, 40 - 140 * t * (1 - t) - y - 0.5));
        // The radius is 4.5: a pixel centre within 4 counts as covered, one beyond 5 as empty, and
        // one at 4.5 as half covered.
        ASSERT_NEAR(*pixel_at(*mask, x, y), 255 * std::clamp(5 - distance, 0.0, 1.0), 45) << x << ", " << y;
    });
}

TEST_F(StrokeTest, DashesFollowTheirPatternAndPhase)
{
    EXPECT_EQ(dashes_along(0, 40, dashed(pen(1), {3, 1})), "###.###.###.###.");
    // Phase 6 is 2 into the second period of 4, so one pixel of the dash is left.
    EXPECT_EQ(dashes_along(0, 40, dashed(pen(1), {3, 1}, 6)), "#.###.###.###.##");
    // A single length serves for dashes and gaps alike. Phase 4 is 1 into the gap, leaving two
    // empty pixels.
    EXPECT_EQ(dashes_along(0, 40, dashed(pen(1), {3}, 4)), "..###...###...##");
    // Dashes of length 0 still show their round caps, as dots.
    EXPECT_EQ(dashes_along(0.5f, 40, dashed(pen(1, KX_LINECAP_ROUND), {0, 4})), "#...#...#...#...");
    EXPECT_EQ(dashes_along(0, 40, dashed(pen(1), {0, 0})), "................");
    // A period of 0.4 is too fine to resolve and is drawn solid; true dashes would cover only a
    // quarter of each pixel and print as dots.
    EXPECT_EQ(dashes_along(0, 40, dashed(pen(1), {0.1f, 0.3f})), "################");
}

TEST_F(StrokeTest, DashesKeepInStepOutsideTheClip)
{
    // 6000000 is a multiple of the period of 6, so a dash starts at 0. Starting 3 earlier puts a
    // gap there.
    EXPECT_EQ(dashes_along(-6e6f, 9e6f, dashed(pen(1), {3})), "###...###...###.");
    EXPECT_EQ(dashes_along(-6e6f - 3, 9e6f, dashed(pen(1), {3})), "...###...###...#");

    // The detour is 1000 + 2 + 1000 long, so the pattern comes back two further on.
    const auto detour = path_through({{0, 2.5f}, {1000, 2.5f}, {1000, 0.5f}, {0, 0.5f}});
    const auto mask = stroke(detour, dashed(pen(1), {2, 2}));
    // Pixel 0 lies 2001 to 2002 along the path, in the second half of a dash; pixel 2 lies at 1999
    // to 2000, at the end of a gap.
    EXPECT_EQ(*pixel_at(*mask, 0, 0), 255);
    EXPECT_EQ(*pixel_at(*mask, 2, 0), 0);
}

TEST_F(StrokeTest, DashCapsApplyOnlyBetweenTheEnds)
{
    kx_stroke_state style = dashed(pen(2), {4, 4});
    style.dash_cap = KX_LINECAP_SQUARE;
    // The dashes are 2 to 6 and 10 to 14. Square caps of 1 lengthen them to 7 and back to 9, while
    // the butt ends at 2 and 14 stay put.
    EXPECT_EQ(dashes_along(2, 14, style), "..#####..#####..");
}

TEST_F(StrokeTest, HostileStrokesEndPromptly)
{
    const auto line = path_through({{0, 0}, {1e6f, 10}, {3, 30}}, true);
    for (const int level : {8, 10}) {
        use_level(level);
        for (const float bad : hostile_numbers) {
            const kx_stroke_state round = pen(bad, KX_LINECAP_ROUND, KX_LINEJOIN_ROUND);
            std::ignore = stroke(line, round);
            std::ignore = stroke(path_through({{0, 0}, {1e7f, 10}}), dashed(round, {1, 1}));
            std::ignore = stroke(line, dashed(pen(2), {bad, 1}, bad));
            std::ignore = stroke(line, dashed(pen(2), {bad, -bad, 1}, 5));
            std::ignore = stroke(path_through({{bad, 0}, {5, 5}, {9, bad}, {1, 1}}, true), dashed(pen(2), {1, 1}));
            std::ignore = stroke(line, pen(2, KX_LINECAP_SQUARE, KX_LINEJOIN_MITER_XPS), {bad, 0, 1, 1, 0, 0});
        }
        // This matrix sends every point to the diagonal x = y, so the stroke collapses and must
        // leave the mask empty.
        EXPECT_EQ(area_of(*stroke(line, dashed(pen(2), {1, 1}), {1, 1, 1, 1, 0, 0})), 0);
    }
}

} // namespace
} // namespace kx::test
