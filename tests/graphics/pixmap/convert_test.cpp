/*
 * Checks that converting a whole pixmap gives what converting its colours one at a time gives, and
 * pins down the cases with rules of their own: solid black ink, premultiplied alpha, spots and
 * indexed samples. pixmap_of takes the samples, the alpha flag, the number of rows and the
 * separations, and the width follows from these. Expected samples are written out by hand or built
 * up beside the input.
 */
#include "graphics/color_fixture.h"

namespace kx::test {
namespace {

using PixmapConversionTest = ColorTest;

TEST_F(PixmapConversionTest, AgreesWithSingleColors)
{
    // 400 bytes make 100 entries of four inks, so an index of 100 or more in the noise lies past
    // the table, and both ways must limit it alike.
    const auto palette = indexed_space(cmyk(), noise(400));
    const auto inks = orange_inks({"Gold", "Tin"});
    for (kx_colorspace *ss : {gray(), rgb(), bgr(), cmyk(), palette.get(), inks.get()}) {
        // Solid black ink is the one colour where the two differ on purpose.
        Samples source = noise(2000 * ss->n);
        std::ranges::replace(source, 255, 254);
        for (kx_colorspace *ds : {gray(), rgb(), bgr(), cmyk()}) {
            Color expected;
            for (auto pixel = source.begin(); pixel != source.end(); pixel += ss->n) {
                Color color(ss->n);
                std::transform(pixel, pixel + ss->n, color.begin(), unit_from_sample);
                // Single colours run from 0 to 1, so they are scaled to the range of samples
                // before they are compared, with 3 allowed between them.
                for (const float value : convert(ss, color, ds))
                    expected.push_back(value * 255);
            }
            EXPECT_THAT(convert(pixmap_of(ss, source, 0, 2), ds), is_near(expected, 3))
                << ss->name << " to " << ds->name;
        }
    }
}

TEST_F(PixmapConversionTest, SolidBlackInkIsBlack)
{
    EXPECT_THAT(convert(pixmap_of(cmyk(), {0, 0, 0, 255, 0, 0, 0, 254, 0, 0, 0, 0}), rgb()),
                ElementsAre(0, 0, 0, 35, 31, 32, 255, 255, 255));
}

TEST_F(PixmapConversionTest, TranslucentWhiteStaysWhite)
{
    // 128 under an alpha of 128 is white already multiplied by its alpha. It must become no ink at
    // all with the alpha kept, not the tint that 128 alone would give.
    EXPECT_THAT(convert(pixmap_of(gray(), {128, 128, 0, 0}, 1), cmyk()), ElementsAre(0, 0, 0, 0, 128, 0, 0, 0, 0, 0));
    EXPECT_THAT(convert(pixmap_of(cmyk(), {0, 0, 0, 0, 128}, 1), rgb()), testing::Each(128));
    EXPECT_THAT(convert(pixmap_of(orange_inks({"Gold"}).get(), {0, 128}, 1), rgb()), testing::Each(128));
    // The index is not multiplied by the alpha: 1 finds the entry 255, which the alpha of 128 then
    // brings down to 128.
    EXPECT_THAT(convert(pixmap_of(indexed_space(gray(), {0, 255, 0}).get(), {1, 128}, 1), rgb()), testing::Each(128));
}

TEST_F(PixmapConversionTest, CarriesSpotsAndAlpha)
{
    const auto gold = spots({"Gold"});
    // A pixel holds its colours, then its spots, then its alpha: here 4 is the gold and 5 the
    // alpha. With no destination space only the alpha is left.
    const auto pix = pixmap_of(rgb(), {1, 2, 3, 4, 5}, 1, 1, gold.get());
    EXPECT_THAT(convert(pix, bgr()), ElementsAre(3, 2, 1, 4, 5));
    EXPECT_THAT(convert(pix, rgb()), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(convert(pix, nullptr), ElementsAre(5));
    EXPECT_THAT(convert(pixmap_of(lab(), {0, 128, 128, 7}, 0, 1, gold.get()), gray()), ElementsAre(0, 7));
    EXPECT_EQ(error_of([&] { kx_convert_pixmap(ctx, pix.get(), bgr(), nullptr, nullptr, nullptr, 0); }),
              "Cannot convert between incompatible pixmaps");
}

TEST_F(PixmapConversionTest, ExpandsIndicesAndLimitsThem)
{
    const auto cs = indexed_space(rgb(), {1, 2, 3, 200, 100, 50});
    EXPECT_THAT(samples_of(*own(kx_expand_indexed_pixmap(ctx, pixmap_of(cs.get(), {0, 200}).get(), 0))),
                ElementsAre(1, 2, 3, 200, 100, 50));
    EXPECT_THAT(samples_of(*own(kx_expand_indexed_pixmap(ctx, pixmap_of(cs.get(), {1, 127}, 1).get(), 1))),
                ElementsAre(99, 50, 25, 127));

    // Rows with bytes between them end where they should, however many pixels they have.
    for (const int width : {1, 3, 4, 5, 9}) {
        std::vector<unsigned char> indices;
        Samples expected;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool second = (x + y) % 3 == 1;
                indices.push_back(second ? 1 : 0);
                expected.insert(expected.end(), {second ? 200 : 1, second ? 100 : 2, second ? 50 : 3});
            }
            // An index of 9 is limited to the last entry, so reading on past a row's end would
            // show as extra pixels of 200, 100, 50.
            indices.insert(indices.end(), 2, 9);
        }
        const auto padded =
            own(kx_new_pixmap_with_data(ctx, cs.get(), width, 2, nullptr, 0, width + 2, indices.data()));
        EXPECT_EQ(samples_of(*own(kx_expand_indexed_pixmap(ctx, padded.get(), 0))), expected) << width;
    }
}

} // namespace
} // namespace kx::test
