/*
 * Checks the painting of images through a matrix and their scaling to a given size. The matrix
 * maps the unit square to the place of the image, so its entries are sizes and offsets in pixels.
 * Small images with samples worked out by hand pin down rounding, filtering and mirroring. Larger
 * ones of noise are compared with a plain calculation, or with the same work done along the other
 * axis, since rows and columns must give equal results.
 */
#include "render/image/affine.h"
#include "render/image/scale_weights.h"

#include "render/pixmap_fixture.h"

namespace kx::test {
namespace {

using testing::Each;

class ImageTest : public PixmapFixture {
protected:
    /// Paints into a transparent or black pixmap with the image's own colours.
    Ref<kx_pixmap> painted(const kx_pixmap &image, kx_matrix ctm, kx_irect box, bool bilinear = true)
    {
        auto dest = blank(image.n - image.alpha, image.alpha, box);
        kx_affine_paint_image({dest.get(), kx_infinite_irect}, image, {ctm, bilinear, false}, 255);
        return dest;
    }

    // The corners of the place may come in either order: x1 below x0 gives a negative width, which
    // mirrors the image. No result at all becomes an empty list.
    Samples scaled(const kx_pixmap &image, kx_rect place, const kx_irect *clip = nullptr)
    {
        const auto result =
            own(kx_scale_pixmap(ctx, &image, place.x0, place.y0, place.x1 - place.x0, place.y1 - place.y0, clip));
        return result ? samples_of(*result) : Samples{};
    }

    const Ref<kx_pixmap> digits = pixmap_of(1, false, 3, {1, 2, 3, 4, 5, 6});
};

TEST_F(ImageTest, GridFittingMovesEdgesOutwardsOrToTheNearest)
{
    const auto fitted = [](bool as_tiled, float size, float offset) {
        const kx_matrix upright = kx_gridfit_matrix(as_tiled, {size, 0, 0, 1, offset, 0});
        const kx_matrix turned = kx_gridfit_matrix(as_tiled, {0, size, 1, 0, 0, offset});
        // The second matrix has the same size and offset along y, so both axes must be fitted
        // alike.
        EXPECT_EQ(std::pair(upright.a, upright.e), std::pair(turned.b, turned.f));
        return std::pair<int, int>(upright.a, upright.e);
    };
    // The edges 10.4 and 30.7 go to the nearest pixels, 10 and 31, so that neighbouring tiles meet
    // without a gap.
    EXPECT_EQ(fitted(true, 20.3f, 10.4f), std::pair(21, 10));
    EXPECT_EQ(fitted(true, -20, -20), std::pair(-20, -20));
    EXPECT_EQ(fitted(false, 20.3f, -10.4f), std::pair(21, -11));
    // Covers -10.1 to 10.2, which grows to -11 to 11. A negative size starts at its upper end,
    // hence -22 from 11.
    EXPECT_EQ(fitted(false, -20.3f, 10.2f), std::pair(-22, 11));
    // Edges this close to a whole pixel count as lying on it. Otherwise 30.0008 would grow to 31.
    EXPECT_EQ(fitted(false, 20.0004f, 10.0004f), std::pair(20, 10));
}

TEST_F(ImageTest, WholePixelPlacementsReproduceTheSource)
{
    EXPECT_THAT(samples_of(*painted(*digits, {-3, 0, 0, -2, 3, 2}, {0, 0, 3, 2})), ElementsAre(6, 5, 4, 3, 2, 1));
    EXPECT_THAT(samples_of(*painted(*digits, {0, 3, -2, 0, 2, 0}, {0, 0, 2, 3})), ElementsAre(4, 1, 5, 2, 6, 3));
    // Moved up and left by one pixel, so that only the lower row's 5 and 6 fall inside the box.
    EXPECT_THAT(samples_of(*painted(*digits, {3, 0, 0, 2, -1, -1}, {0, 0, 3, 2})), ElementsAre(5, 6, 0, 0, 0, 0));

    for (const int colors : {0, 1, 3, 4, 6}) {
        // 40000 columns are more than the whole part of a signed 16.16 number can count.
        const kx_irect box{0, 0, 40000, 1};
        const auto image = noise(colors, colors != 3, box);
        EXPECT_TRUE(samples_of(*painted(*image, {40000, 0, 0, 1, 0, 0}, box)) == samples_of(*image)) << colors;
    }
}

TEST_F(ImageTest, EnlargesSmoothlyOnlyUpToTwiceUnlessAsked)
{
    const auto ramp = pixmap_of(1, false, 2, {0, 240});
    ramp->flags &= ~KX_PIXMAP_FLAG_INTERPOLATE;
    // The centres of the four pixels fall at -0.25, 0.25, 0.75 and 1.25 of the source pixels. The
    // outer two are held at the ends, and the inner two become 60 and 180.
    EXPECT_THAT(samples_of(*painted(*ramp, {4, 0, 0, 1, 0, 0}, {0, 0, 4, 1})), ElementsAre(0, 60, 180, 240));
    EXPECT_THAT(samples_of(*painted(*ramp, {4, 0, 0, 1, 0, 0}, {0, 0, 4, 1}, false)), ElementsAre(0, 0, 240, 240));
    // Four times the width without the flag takes the nearest pixel. With it, the same window
    // starts an eighth of the way from 0 to 240, at 30.
    EXPECT_THAT(samples_of(*painted(*ramp, {8, 0, 0, 1, 0, 0}, {2, 0, 6, 1})), ElementsAre(0, 0, 240, 240));
    ramp->flags |= KX_PIXMAP_FLAG_INTERPOLATE;
    EXPECT_THAT(samples_of(*painted(*ramp, {8, 0, 0, 1, 0, 0}, {2, 0, 6, 1})), ElementsAre(30, 90, 150, 210));
}

TEST_F(ImageTest, SmoothingIsTheSameUprightAndTurned)
{
    // Rows of equal pixels, so that the order of the two interpolations does not show.
    for (const bool alpha : {false, true}) {
        const auto image = noise(3, alpha, {0, 0, 2048, 2});
        std::copy_n(image->samples, row_bytes(*image), row_of(*image, 1));
        const auto upright = painted(*image, {4096, 0, 0, 4, 0, 0}, {0, 0, 4096, 4});
        const auto turned = painted(*image, {0, 4096, 4, 0, 0, 0}, {0, 0, 4, 4096});
        for_each_pixel(*upright, [&](int x, int y) { ASSERT_EQ(pixel_of(*upright, x, y), pixel_of(*turned, y, x)); });
    }

    const auto column = pixmap_of(1, false, 1, {0, 240, 41});
    // Fractions are dropped: the fourth pixel is 240 - 199 / 4, or 190.25, and the fifth is 90.75.
    EXPECT_THAT(samples_of(*painted(*column, {1, 0, 0, 6, 0, 0}, {0, 0, 1, 6})), ElementsAre(0, 60, 180, 190, 90, 41));
}

TEST_F(ImageTest, ATurnedImageCoversThePixelsWhoseCentresItHolds)
{
    const auto white = pixmap_of(1, false, 20, Samples(400, 255));
    for (const float degrees : {17, 110, 200, 341}) {
        const kx_matrix ctm = kx_pre_scale(kx_rotate(degrees), 25, 15);
        const auto dest = painted(*white, ctm, {-30, -30, 30, 30});
        for_each_pixel(*dest, [&](int x, int y) {
            const kx_point p = kx_transform_point_xy(x + 0.5f, y + 0.5f, kx_invert_matrix(ctm));
            // The distance to the nearest side of the unit square, negative outside it. Centres
            // almost on a side are not judged, as rounding may put them on either side.
            const float margin = std::min({p.x, p.y, 1 - p.x, 1 - p.y});
            ASSERT_TRUE(std::abs(margin) < 0.001f || *pixel_at(*dest, x, y) == (margin > 0 ? 255 : 0));
        });
    }
}

TEST_F(ImageTest, MatchesTheColoursOfTheDestination)
{
    const auto paint = [&](const Ref<kx_pixmap> &dest, const Ref<kx_pixmap> &image, kx_overprint_mask overprint) {
        kx_affine_paint_image({dest.get(), kx_infinite_irect, nullptr, nullptr, overprint}, *image, {kx_identity}, 255);
        return samples_of(*dest);
    };
    EXPECT_THAT(paint(pixmap_of(3, false, 1, {9, 9, 9}), pixmap_of(1, false, 1, {70}), 0), ElementsAre(70, 70, 70));
    // Bits 1 and 5 of the overprint mask keep the old 9 in those components. Component 4 has no
    // counterpart in the image and is not kept, so it becomes 0.
    EXPECT_THAT(paint(pixmap_of(6, false, 1, Samples(6, 9)), pixmap_of(4, false, 1, {1, 2, 3, 4}), 0b100010),
                ElementsAre(1, 9, 3, 4, 0, 9));
    EXPECT_THAT(paint(pixmap_of(0, true, 1, {0}), pixmap_of(3, true, 1, {1, 2, 3, 80}), 0), ElementsAre(80));
}

TEST_F(ImageTest, ShapeGetsCoverageAndGroupAlphaGetsOpacity)
{
    const kx_irect box{0, 0, 2, 1};
    const auto dest = pixmap_of(1, false, 2, {200, 200});
    const auto shape = blank_mask(box), group_alpha = blank_mask(box);
    const ImageTarget target{dest.get(), box, shape.get(), group_alpha.get()};

    // The colour 100 is already multiplied by the alpha of 200. Opacity 128 halves both to 50 and
    // 100, and the old 200 keeps 155 / 255 of itself, about 122.
    kx_affine_paint_image(target, *pixmap_of(1, true, 1, {100, 200}), {kx_identity}, 128);
    const uint8_t half_white[] = {255, 128};
    // Moved by one pixel, so that the two paintings fall on separate pixels and do not mix.
    kx_affine_paint_colour_mask(target, *pixmap_of(0, true, 1, {255}), {kx_translate(1, 0)}, half_white);

    EXPECT_THAT(samples_of(*dest), ElementsAre(50 + 122, 227));
    // The opacity of 128 does not show in the shape, which stays at 200. The group alpha beside it
    // gets 100.
    EXPECT_THAT(samples_of(*shape), ElementsAre(200, 254));
    EXPECT_THAT(samples_of(*group_alpha), ElementsAre(100, 127));
}

TEST_F(ImageTest, HostileMatricesStayInsideThePixmaps)
{
    const kx_irect box{-4, -4, 9, 9};
    for (const float bad : hostile_numbers) {
        for (const kx_matrix ctm : {kx_matrix{bad, 0, 0, 5, 0, 0},
                                    {5, bad, 1, 5, 0, 0},
                                    {5, 1, 1, 5, bad, 1},
                                    {bad, 1, -1, bad, -bad / 2, -bad / 2}}) {
            std::ignore = painted(*digits, ctm, box);
            scaled(*digits, {ctm.e, ctm.f, ctm.a, ctm.d}, &box);
        }
    }
    // The determinant is 4 * 4 - 4 * 4 = 0. The image collapses to a line and paints nothing.
    EXPECT_THAT(samples_of(*painted(*digits, {4, 4, 4, 4, 0, 0}, box)), Each(0));
}

TEST_F(ImageTest, ScalingByOneCopiesMirrorsAndClips)
{
    EXPECT_THAT(scaled(*digits, {5, 5, 8, 7}), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(scaled(*digits, {8, 5, 5, 7}), ElementsAre(3, 2, 1, 6, 5, 4));
    EXPECT_THAT(scaled(*digits, {5, 7, 8, 5}), ElementsAre(4, 5, 6, 1, 2, 3));

    // Mirrored both ways, the rows are 6 5 4 and 3 2 1 from (5, 5). The first clip leaves the last
    // two of the lower row, the second the first two of the upper.
    const kx_irect lower_right{6, 6, 99, 99}, upper_left{0, 0, 7, 6}, elsewhere{20, 0, 30, 99};
    EXPECT_THAT(scaled(*digits, {8, 7, 5, 5}, &lower_right), ElementsAre(2, 1));
    EXPECT_THAT(scaled(*digits, {8, 7, 5, 5}, &upper_left), ElementsAre(6, 5));
    EXPECT_THAT(scaled(*digits, {5, 5, 8, 7}, &elsewhere), IsEmpty());
}

TEST_F(ImageTest, ScalingFiltersAndKeepsAFlatImageFlat)
{
    // The weights of a halving are 20, 108, 108 and 20.
    EXPECT_THAT(scaled(*pixmap_of(1, false, 8, {0, 0, 0, 255, 0, 0, 0, 0}), {0, 0, 4, 1}), ElementsAre(0, 108, 20, 0));

    for (const int colors : {1, 3, 6}) {
        const auto white = pixmap_of(colors, false, 600, Samples(600 * 7 * colors, 255));
        for (const float width : {1, 2, 3, 77, 599, 900})
            EXPECT_THAT(scaled(*white, {0, 0, width, 3}), Each(255)) << width;
    }
}

TEST_F(ImageTest, ReductionsWeighEverySourcePixelOfTheirWindow)
{
    // Reductions to these widths take 4 to 10 weights a pixel: the counts that have loops of their own, and more.
    constexpr int source_width = 90;
    for (const auto &[colors, alpha] : {std::pair{1, false}, {3, false}, {3, true}, {4, true}, {6, false}}) {
        const auto image = noise(colors, alpha, {0, 0, source_width, 2});
        for (const int width : {60, 40, 33, 27, 24, 22, 19}) {
            kx_scale_weights columns{};
            // Takes the scaler's own weights, so this test judges how they are applied and not how
            // they are chosen. The height does not change, so the columns are all that is weighed.
            columns.compute(ctx, {source_width, 0, static_cast<float>(width), width, 0, width, false});
            const Samples source = samples_of(*image);
            Samples expected;
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < width; ++x) {
                    for (int k = 0; k < image->n; ++k) {
                        // Half a unit is added before the shift, which rounds to the nearest
                        // value.
                        int sum = kx_scale_weights::whole / 2;
                        for (int tap = 0; tap < columns.taps; ++tap)
                            sum += columns.weights_of(x)[tap] *
                                   source[(y * source_width + columns.first[x] + tap) * image->n + k];
                        expected.push_back(static_cast<uint8_t>(std::clamp(sum >> 8, 0, 255)));
                    }
                }
            }
            EXPECT_EQ(scaled(*image, {0, 0, static_cast<float>(width), 2}), expected)
                << colors << " colours, " << columns.taps << " taps";
            // The weights are released by hand on every round, after the message above has read
            // the number of taps.
            columns.release(ctx);
        }
    }
}

TEST_F(ImageTest, ReductionsDownAreReductionsAcrossTurned)
{
    constexpr int length = 90;
    const auto wide = noise(3, false, {0, 0, length, 3});
    const auto tall = blank(3, false, {0, 0, 3, length});
    for_each_pixel(*wide, [&](int x, int y) { std::copy_n(pixel_at(*wide, x, y), 3, pixel_at(*tall, y, x)); });
    for (const float size : {60, 40, 22}) {
        const auto across = own(kx_scale_pixmap(ctx, wide.get(), 0, 0, size, 3, nullptr));
        const auto down = own(kx_scale_pixmap(ctx, tall.get(), 0, 0, 3, size, nullptr));
        // Checked first, because the comparison reads one result at the other's swapped
        // coordinates and needs their sizes to match.
        ASSERT_EQ(std::pair(across->w, across->h), std::pair(down->h, down->w));
        for_each_pixel(*across,
                       [&](int x, int y) { ASSERT_EQ(pixel_of(*across, x, y), pixel_of(*down, y, x)) << size; });
    }
}

TEST_F(ImageTest, EdgesBetweenPixelsGainAnAlpha)
{
    const auto white = pixmap_of(1, false, 2, Samples(4, 255));
    // Two pixels set half a pixel off spread over three. The outer ones are half covered, and
    // their colour is multiplied by the alpha of 128.
    EXPECT_THAT(scaled(*white, {0.5f, 0, 2.5f, 2}),
                ElementsAre(128, 128, 255, 255, 128, 128, 128, 128, 255, 255, 128, 128));
    // An image narrower than a pixel is widened to a whole one, so it stays opaque instead of
    // fading to half.
    EXPECT_THAT(scaled(*pixmap_of(1, false, 1, {7}), {0.5f, 0, 1, 1}), ElementsAre(7, 255, 7, 255));
}

TEST_F(ImageTest, CachedWeightsGiveTheSameResultEvenAfterAFailure)
{
    const auto image = noise(3, true, {0, 0, 31, 23});
    const auto columns = own(kx_new_scale_cache(ctx)), rows = own(kx_new_scale_cache(ctx));
    // The repeated 12 can use the kept weights. The mirrored -12 and the 20.5 must not be given
    // those of an earlier width.
    for (const float width : {12.0f, 12.0f, -12.0f, 20.5f}) {
        Ref<kx_pixmap> result;
        // The same two caches serve all the attempts, so weights left half made by a failed one
        // would show in the final result.
        fail_each_allocation([&] {
            result = own(kx_scale_pixmap_cached(ctx, image.get(), 0, 0, width, 9, nullptr, columns.get(), rows.get()));
        });
        EXPECT_EQ(samples_of(*result), scaled(*image, {0, 0, width, 9}));
    }
}

} // namespace
} // namespace kx::test
