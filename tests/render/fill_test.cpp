/*
 * Checks the path rasterizer against geometry worked out independently of it. The tests flatten a
 * path into the fixture's shared rasterizer, convert that to a mask, and compare the mask with
 * coverage counted point by point, with areas found by hand, or with the mask of another path that
 * must look the same. The antialiasing level belongs to the context, so a test sets it before it
 * fills. A conversion leaves the edges in the rasterizer, and some tests convert them again into
 * another pixmap.
 */
#include "render/path_fixture.h"

#include <numbers>

namespace kx::test {
namespace {

// Casts a ray to the left of the point and adds up the edges that cross it, 1 for an edge towards
// larger y and -1 for one towards smaller y. It starts from the last point so that the closing
// edge is included, and therefore needs a polygon that is not empty.
bool encloses(const Points &polygon, double x, double y, bool even_odd)
{
    int winding = 0;
    kx_point a = polygon.back();
    for (const kx_point b : polygon) {
        // The comparison of y is half open, so where the outline passes through a corner lying on
        // the ray, one of the two edges counts and not both. It also skips level edges, whose
        // slope would divide by zero.
        if ((a.y <= y) != (b.y <= y) && a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) <= x)
            winding += a.y < b.y ? 1 : -1;
        a = b;
    }
    // The winding can be negative, and -3 % 2 is -1, hence the comparison with 0 rather than 1.
    return even_odd ? winding % 2 != 0 : winding != 0;
}

/// The share of a pixel inside a polygon, from 0 to 255.
double exact_coverage(const Points &polygon, int x, int y, bool even_odd)
{
    // The points are the middles of 10 x 10 cells, so 25 hits give 63.75. A sliver that passes
    // between the points counts as nothing.
    constexpr int grid = 10;
    int count = 0;
    for (int i = 0; i < grid * grid; ++i)
        count += encloses(polygon, x + (i % grid + 0.5) / grid, y + (i / grid + 0.5) / grid, even_odd);
    return 255.0 * count / (grid * grid);
}

/// It reaches out of the tests' box on every side.
Points star(int corners, int stride)
{
    Points points;
    for (int i = 0; i < corners; ++i) {
        // With 5 corners and a stride of 2 the order is 0, 2, 4, 1, 3. The edges cross and wind
        // twice around the middle, which the two fill rules treat differently. Corners and stride
        // must share no factor, or corners would repeat.
        const float angle = 0.3f + 2 * std::numbers::pi_v<float> * i * stride / corners;
        points.push_back({24.3f + 43 * std::cos(angle), 23.6f + 41 * std::sin(angle)});
    }
    return points;
}

using FillTest = PathFixture;

TEST_F(FillTest, LevelsMapToGridsAndClonesCopyThem)
{
    // Levels below the range act as 0. Those above 8 turn text antialiasing off, and 100 falls
    // back to 8 for graphics.
    const struct {
        int level, bits, text_bits, samples;
    } cases[] = {{-5, 0, 0, 1},  {1, 2, 2, 4}, {4, 4, 4, 15},  {5, 6, 6, 64},
                 {8, 8, 8, 255}, {9, 9, 0, 1}, {10, 10, 0, 1}, {100, 8, 0, 255}};
    for (const auto [level, bits, text_bits, samples] : cases) {
        use_level(level);
        EXPECT_EQ(kx_aa_level(ctx), bits) << level;
        EXPECT_EQ(kx_text_aa_level(ctx), text_bits) << level;
        EXPECT_EQ(rast->aa.hscale * rast->aa.vscale, samples) << level;
    }

    // The loop ended with level 100, which is why the clone reports 8 for graphics. Text level 3
    // is raised to 4.
    kx_set_text_aa_level(ctx, 3);
    kx_set_graphics_min_line_width(ctx, 0.5f);
    kx_context *clone = kx_clone_context(ctx);
    // Changed after cloning, to show that the clone has settings of its own.
    kx_set_aa_level(ctx, 0);
    EXPECT_EQ(kx_graphics_aa_level(clone), 8);
    EXPECT_EQ(kx_text_aa_level(clone), 4);
    EXPECT_EQ(kx_graphics_min_line_width(clone), 0.5f);
    kx_drop_context(clone);
}

TEST_F(FillTest, CoverageAgreesWithGeometry)
{
    // The second star has too many edges on a line for them to be sorted.
    for (const Points &polygon : {star(5, 2), star(61, 27)}) {
        for (const bool even_odd : {false, true}) {
            const auto mask = fill(path_through(polygon), even_odd);
            double worst = 0, total = 0;
            for_each_pixel(*mask, [&](int x, int y) {
                // Both sides are sampled on grids, and on different ones, so single pixels may
                // differ a good deal while the mean error has to stay small.
                const double error = std::abs(*pixel_at(*mask, x, y) - exact_coverage(polygon, x, y, even_odd));
                worst = std::max(worst, error);
                total += error;
            });
            EXPECT_LT(worst, 64) << polygon.size() << " corners, even-odd " << even_odd;
            EXPECT_LT(total / (mask->w * mask->h), 6) << polygon.size() << " corners, even-odd " << even_odd;
        }
    }
}

TEST_F(FillTest, CurvesEncloseTheirAreaAtEveryLevel)
{
    // Each parabola cuts off two thirds of its 40 x 20 box.
    auto lens = path_through({{4, 24}});
    kx_quadto(ctx, lens.get(), 24, -16, 44, 24);
    // The same parabola mirrored downwards, written as a cubic. Its handles lie two thirds of the
    // way from the ends to (24, 64), which is 40 / 3 across and 80 / 3 down.
    kx_curveto(ctx, lens.get(), 44 - 40 / 3.0f, 24 + 80 / 3.0f, 4 + 40 / 3.0f, 24 + 80 / 3.0f, 4, 24);
    for (const int level : {0, 2, 4, 6, 8, 9}) {
        use_level(level);
        EXPECT_NEAR(area_of(*fill(lens)), 2 * 800 * 2 / 3.0, level == 8 ? 2 : 12) << level;
    }
}

TEST_F(FillTest, RectanglesAreRoundedOutwardsAndRecognised)
{
    // Half a pixel is 8.5 of 17 sample columns. Rounding outwards makes that 9, on 15 rows, so the
    // value is 135 of 255.
    EXPECT_EQ(*pixel_at(*fill(rectangle(0.5f, 0, 1, 1)), 0, 0), 9 * 15);
    EXPECT_TRUE(kx_rasterizer_is_rect(*rast));
    // Thinner than a sample row, yet it gets a whole one: 20 pixels of 17 / 255 make an area of
    // about 1.33.
    EXPECT_GT(area_of(*fill(rectangle(0, 3.001f, 20, 3.002f))), 1);

    // Maps (x, y) to (40 - y, x), so x from 2 to 12 becomes the height and y from 3 to 60 becomes
    // -20 to 37 across.
    const kx_matrix quarter_turn{0, 1, -1, 0, 40, 0};
    EXPECT_EQ(samples_of(*fill(rectangle(2, 3, 12, 60), false, quarter_turn)),
              samples_of(*fill(rectangle(-20, 2, 37, 12))));
    // Converts what the last fill left behind. Both fills above give the same rectangle, so it
    // does not matter which ran last. The box starts at x = -8, which leaves 45 of the 57 columns.
    EXPECT_EQ(area_of(*converted(false)), 45 * 10);

    std::ignore = fill(path_through({{0, 0}, {9, 9}, {0, 9}}));
    EXPECT_FALSE(kx_rasterizer_is_rect(*rast));
}

TEST_F(FillTest, RowsBetweenUprightEdgesAreAllPaintedAlike)
{
    // Few stretches in a row, some of them whole, and more than are kept to paint the rows below it with.
    for (const int bars : {3, 40}) {
        const auto comb = [&](float top, float bottom) {
            auto path = own(kx_new_path(ctx));
            const float spacing = 62.0f / bars;
            for (int i = 0; i < bars; ++i) {
                const float left = -7.3f + i * spacing, right = left + spacing / 2;
                kx_moveto(ctx, path.get(), left, top);
                kx_lineto(ctx, path.get(), right, top);
                kx_lineto(ctx, path.get(), right, bottom);
                kx_lineto(ctx, path.get(), left, bottom);
                kx_closepath(ctx, path.get());
            }
            return path;
        };
        // The tall comb covers rows 1 to 39 from top to bottom, as the short one covers row 5, so
        // these rows must agree pixel by pixel.
        const auto tall = fill(comb(0.3f, 40.6f)), row = fill(comb(5, 6));
        for (int y = 1; y < 40; ++y) {
            for (int x = box.x0; x < box.x1; ++x)
                ASSERT_EQ(pixel_of(*tall, x, y), pixel_of(*row, x, 5)) << bars << " bars: " << x << ", " << y;
        }
        // Only the first and last rows tell these two apart. They would be equal if the partly
        // covered ends were painted like the rows between them.
        EXPECT_NE(samples_of(*tall), samples_of(*fill(comb(0, 41)))) << bars;
    }
}

TEST_F(FillTest, ATurnedRectangleWindsLikeItsOutline)
{
    // The inner rectangle winds against the outer square and cuts a hole, 400 - 100. The second
    // matrix is a mirror, which reverses both. If the rectangle alone kept its direction, the hole
    // would fill and the area would be 400.
    auto path = path_through({{0, 0}, {0, 20}, {20, 20}, {20, 0}}, true);
    kx_rectto(ctx, path.get(), 5, 5, 15, 15);
    for (const kx_matrix ctm : {kx_identity, kx_matrix{0, 1, 1, 0, 0, 0}, kx_matrix{0, 1, -1, 0, 30, 0}})
        EXPECT_EQ(area_of(*fill(path, false, ctm)), 300);
}

TEST_F(FillTest, APixmapSmallerThanTheClipGetsTheSamePixels)
{
    for (const int level : {0, 8, 9, 10}) {
        use_level(level);
        const auto whole = fill(path_through(star(7, 3)), true);
        const auto part = blank_mask({11, 17, 30, 40});
        // Uses the edges that fill() flattened for the whole box, without flattening them again
        // for the smaller pixmap.
        kx_convert_rasterizer(ctx, *rast, true, *part, nullptr);
        for_each_pixel(*part, [&](int x, int y) { ASSERT_EQ(pixel_of(*part, x, y), pixel_of(*whole, x, y)) << level; });
    }
}

TEST_F(FillTest, WholePixelRulesTakeCentresOrAnyPart)
{
    const Points polygon = star(7, 3);
    for (const bool even_odd : {false, true}) {
        use_level(KX_AA_CENTER_OF_PIXEL);
        const auto centres = fill(path_through(polygon), even_odd);
        use_level(KX_AA_ANY_PART_OF_PIXEL);
        const auto touched = fill(path_through(polygon), even_odd);

        int wrong_centres = 0, barely_touched = 0;
        for_each_pixel(*centres, [&](int x, int y) {
            const bool covered = exact_coverage(polygon, x, y, even_odd) > 0;
            wrong_centres += (*pixel_at(*centres, x, y) == 255) != encloses(polygon, x + 0.5, y + 0.5, even_odd);
            // Counts pixels that are painted although none of the 100 points lies inside. The
            // any-part rule may do this at thin corners, so a limited number is allowed.
            barely_touched += *pixel_at(*touched, x, y) == 255 && !covered;
            // A pixel left out by the any-part rule must have no sampled coverage and must be left
            // out by the centre rule too.
            ASSERT_TRUE(*pixel_at(*touched, x, y) == 255 || (!covered && *pixel_at(*centres, x, y) == 0));
        });
        EXPECT_LE(wrong_centres, 5); // Positions are kept to 1/256 pixel.
        EXPECT_LE(barely_touched, 80);
    }
}

TEST_F(FillTest, SliversShowOnlyByTheAnyPartRule)
{
    // In the second case only the centre at 1.5 lies inside on both axes, while parts of 3 x 3
    // pixels are touched. Edges on whole pixels do not spill over, as 2, 2, 5, 4 shows. A
    // rectangle without height paints nothing, even along a row of centres.
    const struct {
        kx_rect rect;
        int centres, touched;
    } cases[] = {{{0.4f, 0.4f, 2.6f, 2.6f}, 9, 9},
                 {{0.6f, 0.6f, 2.4f, 2.4f}, 1, 9},
                 {{0, 0.6f, 10, 1.4f}, 0, 20},
                 {{0.6f, -5, 1.4f, 0}, 0, 10},
                 {{2, 2, 5, 4}, 6, 6},
                 {{0, 1.5f, 10, 1.5f}, 0, 0}};
    for (const auto [r, centres, touched] : cases) {
        use_level(KX_AA_CENTER_OF_PIXEL);
        EXPECT_EQ(area_of(*fill(rectangle(r.x0, r.y0, r.x1, r.y1))), centres) << r.x0 << " " << r.y0;
        use_level(KX_AA_ANY_PART_OF_PIXEL);
        EXPECT_EQ(area_of(*fill(rectangle(r.x0, r.y0, r.x1, r.y1))), touched) << r.x0 << " " << r.y0;
    }
}

TEST_F(FillTest, ATranslucentColourStaysTranslucentInAMask)
{
    for (const int level : {0, 8, 9, 10}) {
        use_level(level);
        // Only loads the rasterizer. The mask under test comes from the conversion with a colour
        // below.
        std::ignore = fill(rectangle(0, 0, 50, 2));
        const auto mask = blank_mask(box);
        const uint8_t alpha = 128;
        kx_convert_rasterizer(ctx, *rast, false, *mask, &alpha);
        EXPECT_EQ(*pixel_at(*mask, 25, 1), 128) << level;
    }
}

TEST_F(FillTest, SurvivesHostileCoordinates)
{
    for (const int level : {0, 8, 9, 10}) {
        use_level(level);
        for (const float bad : hostile_numbers) {
            auto path = path_through({{bad, 3}, {20, bad}, {bad, bad}, {5, 40}});
            kx_curveto(ctx, path.get(), bad, 0, 0, -bad, 9, 9);
            kx_rectto(ctx, path.get(), bad, 1, -bad, bad);
            std::ignore = fill(path);
            std::ignore = fill(rectangle(1, 2, 3, 4), true, {bad, 1, -bad, 1, 0, bad});
        }
        // The width of 6e38 is beyond the range of a float. The rectangle must still fill the box,
        // which also shows that the rasterizer works after the hostile paths.
        EXPECT_EQ(area_of(*fill(rectangle(-3e38f, -3e38f, 3e38f, 3e38f))), 64 * 64) << level;
    }
}

TEST_F(FillTest, AllocatesNothingOnceWarmAndReportsExhaustion)
{
    // Path and mask are made beforehand, so the counted requests are those of flattening and
    // converting alone.
    const auto path = path_through(star(61, 27));
    const auto mask = blank_mask(box);
    const auto draw = [&] {
        kx_flatten_path_for_fill(ctx, *rast, path.get(), kx_identity, flatness, box);
        kx_convert_rasterizer(ctx, *rast, false, *mask, nullptr);
    };
    for (const int level : {8, 10}) {
        fail_each_allocation([&] {
            // Set inside the callback, so that a failure can also strike while the level changes.
            use_level(level);
            draw();
        });
        const size_t requests = allocator.requests();
        draw();
        EXPECT_EQ(allocator.requests(), requests);
    }
}

} // namespace
} // namespace kx::test
