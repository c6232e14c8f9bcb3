/*
 * Checks that a repeated cell looks as if its copies had been painted one by one, and that the
 * cache of cells changes nothing but the work done. The helper tile begins a tile under an id,
 * draws the cell only when the cache did not supply it, and ends the tile in both cases. Its
 * answer is what the cache test reads through is_cached_for. Entries outlive a single drawing, so
 * the order of calls within a test decides which of them find their cell.
 */
#include "render/device/draw_fixture.h"

namespace kx::test {
namespace {

class DrawTileTest : public DrawFixture {
protected:
    void draw_cell(kx_matrix ctm)
    {
        kx_fill_path(ctx, dev, cell.get(), false, ctm, rgb(), blue.values.data(), 0.5f, nullptr);
    }

    /// Answers whether the cell came from the cache.
    bool tile(kx_matrix ctm, int id = 0, float xstep = 10, float ystep = 12)
    {
        const bool cached = kx_begin_tile_id(ctx, dev, kx_infinite_rect, {0, 0, 14, 8}, xstep, ystep, ctm, id);
        if (!cached)
            draw_cell(ctm);
        kx_end_tile(ctx, dev);
        return cached;
    }

    void draw_cells_one_by_one(kx_matrix ctm)
    {
        // The steps of 10 and 12 have to match the defaults of tile. The cell is 14 wide and half
        // opaque, so neighbors overlap by 4 units and the paint there is laid on twice.
        for (int row = -10; row < 10; ++row) {
            for (int column = -10; column < 10; ++column)
                draw_cell(kx_pre_translate(ctm, 10.0f * column, 12.0f * row));
        }
    }

    bool is_cached_for(const Ref<kx_pixmap> &pix, int id, kx_matrix ctm = kx_identity)
    {
        bool cached = false;
        draw_on(pix, [&] { cached = tile(ctm, id); });
        return cached;
    }

    /// Wider than its step.
    const Ref<kx_path> cell = path_through({{0, 0}, {14, 0}, {14, 2}, {3, 2}, {3, 8}, {0, 8}}, true);
};

TEST_F(DrawTileTest, MatchesItsCellsDrawnOneByOneWhetherCachedOrNot)
{
    for (const kx_matrix ctm : {kx_identity, kx_translate(3, -25), {0, 2, -1, 0, 7, 7}, {0, 2, -1, 0, 30, 1}}) {
        const Samples expected = samples_of(*draw([&] { draw_cells_one_by_one(ctm); }));
        EXPECT_THAT(samples_of(*draw([&] { tile(ctm, 7); })), is_near(expected, 3));
        EXPECT_THAT(samples_of(*draw([&] { group({}, [&] { tile(ctm, 7); }); })), is_near(expected, 3));
    }
}

TEST_F(DrawTileTest, IsCachedByIdScaleAndLayout)
{
    EXPECT_FALSE(is_cached_for(paper(rgb(), false), 1));
    // Finds the cell made just before on paper without alpha: neither alpha in the page nor a
    // translation makes a new entry.
    EXPECT_TRUE(is_cached_for(paper(rgb(), true), 1, kx_translate(5, 5)));
    EXPECT_FALSE(is_cached_for(paper(rgb(), false), 2));
    EXPECT_FALSE(is_cached_for(paper(rgb(), false), 1, kx_scale(2, 2)));
    EXPECT_FALSE(is_cached_for(paper(cmyk(), false), 1));
    EXPECT_FALSE(is_cached_for(blank(6, false, page_box), 1));
    EXPECT_FALSE(is_cached_for(paper(nullptr, true), 1));
    EXPECT_TRUE(is_cached_for(paper(nullptr, true), 1));
    // An id of 0 stands for no caching, so the second, identical call misses as well.
    EXPECT_FALSE(is_cached_for(paper(rgb(), false), 0));
    EXPECT_FALSE(is_cached_for(paper(rgb(), false), 0));

    int id = 10;
    // Takes a new id for each run. With a fixed one, a cell kept by an earlier run would spare the
    // very allocations that are to fail.
    fail_each_allocation([&] { is_cached_for(paper(rgb(), false), ++id); });
}

TEST_F(DrawTileTest, DrawingIntoACachedCellChangesNothing)
{
    // Also puts the cell into the cache, so the next drawing begins with a cached one and its red
    // paint must reach neither the page nor the stored cell.
    const Samples expected = samples_of(*draw([&] { tile(kx_identity, 1); }));
    const auto scribbled = draw([&] {
        kx_begin_tile_id(ctx, dev, kx_infinite_rect, {0, 0, 14, 8}, 10, 12, kx_identity, 1);
        paint(page, red);
        tile(kx_identity, 1);
        kx_end_tile(ctx, dev);
    });
    EXPECT_EQ(samples_of(*scribbled), expected);
}

TEST_F(DrawTileTest, DegenerateStepsAndMatricesEndPromptly)
{
    const Samples once = samples_of(*draw([&] { draw_cell(kx_identity); }));
    // Steps that cannot place a second copy on the page, or that are no usable distance, leave a
    // single cell.
    for (const float step : {0.0f, NAN, INFINITY, 3e38f})
        EXPECT_THAT(samples_of(*draw([&] { tile(kx_identity, 0, step, step); })), is_near(once)) << step;

    const auto corner = [&](kx_matrix ctm, float step) {
        return pixel_of(*draw(paper(rgb(), false, {0, 0, 8, 8}), [&] { tile(ctm, 0, step, step); }), 7, 7);
    };
    // With so tiny a step, half-opaque copies pile up until the corner is solid blue. The two
    // calls after it, with a nearly singular matrix and a minute scale, only have to return.
    EXPECT_THAT(corner(kx_identity, 1e-30f), is_near({0, 0, 255}));
    corner({1, 1, 1, 1.000001f, 0, 0}, 1);
    corner(kx_scale(1e-6f, 1e-6f), 1);
}

TEST_F(DrawTileTest, MarksInsideACellCompositeNormallyInAKnockoutGroup)
{
    // The pattern as a whole is one element of the group; what its cell holds is not.
    const auto with = [&](bool knockout) {
        return draw(paper(rgb(), false), [&] {
            group({.isolated = true, .knockout = knockout}, [&] {
                kx_begin_tile(ctx, dev, page, page, 64, 64, kx_identity);
                paint({0, 0, 40, 40}, faded(red, 0.5f));
                paint({20, 20, 64, 64}, faded(blue, 0.5f));
                kx_end_tile(ctx, dev);
            });
        });
    };
    // Half red on white gives (255, 128, 128), and half blue over that gives (128, 64, 191). Had
    // the blue knocked out the red, the pixel would be (128, 128, 255).
    EXPECT_THAT(pixel_of(*with(false), 30, 30), is_near({128, 64, 191}, 2));
    EXPECT_THAT(samples_of(*with(true)), is_near(samples_of(*with(false)), 0));
}

} // namespace
} // namespace kx::test
