/*
 * Paints colour ramps and single triangles into small pixmaps and compares the resulting bytes
 * with values worked out from the geometry. The shade tests start from the same horizontal ramp,
 * built by gradient(), and vary the colour space, the kind of shade or the target before calling
 * kx_paint_shade. The last test leaves shades out and calls the triangle filler directly, with a
 * clip far larger than the pixmap.
 */
#include "render/paint/gouraud.h"

#include "render/pixmap_fixture.h"
#include "runtime/memory.h"

namespace kx::test {
namespace {

class PaintShadeTest : public PixmapFixture {
protected:
    /// From x = 10 to x = 90, with every component rising from 0 to 1.
    Ref<kx_shade> gradient(kx_colorspace *space)
    {
        auto shade = own(make<kx_shade>(ctx));
        shade->storable = {1, kx_drop_shade_imp};
        shade->bbox = kx_infinite_rect;
        shade->colorspace = kx_keep_colorspace(ctx, space);
        shade->matrix = kx_translate(10, 0);
        shade->type = KX_SHADE_AXIAL;
        shade->u.gradient = {{0, 0}, {{0, 0, 0}, {80, 0, 0}}};
        shade->use_function = 1;
        for (int i = 0; i < KX_SHADE_SAMPLES; ++i) {
            // Sampling at half steps keeps the ramp even: entry 0 is about 0.002, and an entry 255
            // comes to exactly 1.
            std::fill_n(shade->sample_table[i], space->n, (i + 0.5f) / 255.5f);
            // The slot after the colour components holds opacity, so the ramp paints solid alpha
            // wherever it reaches.
            shade->sample_table[i][space->n] = 1;
        }
        return shade;
    }

    const kx_irect box{0, 0, 100, 4};
};

TEST_F(PaintShadeTest, AnAxialShadeMatchesItsClosedFormInsideTheBox)
{
    const auto shade = gradient(kx_device_rgb(ctx));
    const auto dest = blank(3, true, box);
    fail_each_allocation([&] {
        kx_paint_shade(ctx, shade.get(), nullptr, kx_identity, dest.get(), nullptr, {0, -50, 80, 50}, nullptr);
    });

    for_each_pixel(*dest, [&](int x, int y) {
        // The ramp would run on to x = 90, but the box passed above ends at 80. Nothing is painted
        // left of 10, as the ramp isn't extended beyond its start.
        const bool inside = x >= 10 && x < 80;
        ASSERT_EQ(pixel_at(*dest, x, y)[3], inside ? 255 : 0) << x;
        ASSERT_NEAR(pixel_at(*dest, x, y)[1], inside ? (x - 10) * 255 / 80.0 : 0, 4) << x;
    });
}

TEST_F(PaintShadeTest, HonoursOverprintClearsSpotsAndCoversMasks)
{
    const auto shade = gradient(kx_device_cmyk(ctx));
    // 500 samples at 100 pixels of 5 components make a single row: CMYK and one spot, each
    // starting at 9.
    const auto dest = pixmap_of(5, false, 100, Samples(500, 9)), mask = blank_mask(box);
    const kx_overprint_mask keep_magenta = 0b10;
    for (kx_pixmap *target : {dest.get(), mask.get()})
        kx_paint_shade(ctx, shade.get(), nullptr, kx_identity, target, nullptr, box, &keep_magenta);

    const auto half = testing::AllOf(testing::Ge(124), testing::Le(131));
    // Pixel 50 lies (50 - 10) / 80 = 0.5 along the ramp, hence about 127. Bit 1 of the overprint
    // mask keeps magenta at its old 9, while the spot, which the shade has no value for, drops to
    // 0.
    EXPECT_THAT(pixel_of(*dest, 50, 0), ElementsAre(half, 9, half, half, 0));
    EXPECT_THAT(pixel_of(*mask, 50, 0), ElementsAre(255));
    // Column 95 is past the end of the ramp at 90, so the mask stays empty there.
    EXPECT_THAT(pixel_of(*mask, 95, 0), ElementsAre(0));
}

TEST_F(PaintShadeTest, AShadeWithoutAFunctionInterpolatesItsColours)
{
    const auto shade = gradient(kx_device_gray(ctx));
    shade->use_function = 0;
    shade->type = KX_SHADE_FUNCTION;
    // One cell with a value at each of its four corners, 0 on the left and 1 on the right, over a
    // domain 80 wide that the shade's matrix moves to x = 10.
    shade->u.function = {kx_identity, 1, 1, {0, 0, 80, 4}, allocate<float>(ctx, 4)};
    std::ranges::copy(std::array{0.0f, 1.0f, 0.0f, 1.0f}, shade->u.function.grid_samples);

    const auto dest = blank(1, true, box);
    kx_paint_shade(ctx, shade.get(), nullptr, kx_identity, dest.get(), nullptr, box, nullptr);
    // 20 / 80 of the way across gives 0.25 * 255 = 63.75, stored as 63.
    EXPECT_THAT(pixel_of(*dest, 30, 2), ElementsAre(63, 255));
    EXPECT_THAT(pixel_of(*dest, 5, 2), ElementsAre(0, 0));
}

TEST_F(PaintShadeTest, TrianglesStayInsideThePixmap)
{
    const auto dest = blank(1, false, box);
    const kx_irect tall{-500, -500, 500, 500};
    // With its three corners on one row the triangle has no area, so it must leave the pixmap at
    // 0.
    kx_fill_gouraud_triangle(*dest, tall, {{0, 2}, {9}}, {{50, 2}, {9}}, {{99, 2}, {9}});
    EXPECT_THAT(samples_of(*dest), testing::Each(0));

    // What these calls paint isn't checked; they only have to return. The next triangle paints
    // over the whole pixmap.
    for (const float bad : hostile_numbers) {
        kx_fill_gouraud_triangle(*dest, tall, {{bad, -9}, {bad}}, {{-bad, 2}, {0}}, {{50, 9}, {255}});
        kx_fill_gouraud_triangle(*dest, tall, {{0, bad}, {0}}, {{90, -bad}, {255}}, {{50, 1e-30f}, {bad}});
    }
    // Even at row 3 this triangle is over a billion pixels wide to either side, so it has to cover
    // the pixmap completely with 7.
    kx_fill_gouraud_triangle(*dest, tall, {{-3e9f, -400}, {7}}, {{3e9f, -400}, {7}}, {{0, 400}, {7}});
    EXPECT_THAT(samples_of(*dest), testing::Each(7));
}

} // namespace
} // namespace kx::test
