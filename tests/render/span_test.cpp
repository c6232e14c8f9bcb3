/*
 * Checks the span painters and the pixmap compositing calls against simple per-byte arithmetic.
 * The SpanTest cases run once for each listed PixelFormat. Typically a case paints into dest,
 * which starts as a copy of before, and hands expect_bytes a function for the value expected,
 * which compares the two and puts dest back for the next round. The CompositeTest cases use tiny
 * pixmaps with literal samples, or one pair of rows, to check clipping, refusals, runs and
 * merging.
 */
#include "render/paint/span.h"

#include "render/paint/composite.h"
#include "render/pixmap_fixture.h"

#include <numeric>

namespace kx::test {
namespace {

// The arithmetic in its plain form, which the painters must match to the byte.

int weight_of(int byte)
{
    // Maps 0 to 255 onto 0 to 256 by skipping 128: 127 stays 127, 128 becomes 129 and 255 becomes
    // 256. Full weight is then exact under a shift by 8.
    return byte < 128 ? byte : byte + 1;
}

int towards(int to, int from, int weight)
{
    // Weight 0 returns from and weight 256 returns to, without rounding loss. In between it rounds
    // down: from 100 to 200 at weight 129 gives 38500 >> 8 = 150. The sum never goes negative for
    // weights up to 256, even when to is the smaller.
    return ((to - from) * weight + from * 256) >> 8;
}

class SpanTest : public PixmapFixture, public testing::WithParamInterface<PixelFormat> {
protected:
    /// Checks each byte of `dest` against a function of its pixel's position, its component and its old value.
    void expect_bytes(auto expected, kx_overprint_mask retained = GetParam().retained)
    {
        for_each_pixel(*dest, [&](int x, int y) {
            for (int i = 0; i < dest->n; ++i) {
                const int old = pixel_at(*before, x, y)[i];
                // Bit i of retained protects colour i. Alpha is never protected, even if its bit
                // is set, as in the last listed format, where bit 6 falls on the alpha after six
                // colours.
                const bool kept = i < format.colors && (retained >> i & 1);
                ASSERT_EQ(pixel_at(*dest, x, y)[i], kept ? old : expected(x, y, i, old)) << x << ", " << y << ": " << i;
            }
        });
        // Each round thus starts from the same pixels, so a test can call this repeatedly in a
        // loop.
        dest = copy_of(*before);
    }

    const PixelFormat format = GetParam();
    // 75 by 8 pixels with an origin away from zero, so mixing up page coordinates and row offsets
    // would show.
    const kx_irect box{-3, 5, 72, 13};
    // These members are initialised in the order they are declared: before needs format and box,
    // and dest copies before.
    const Ref<kx_pixmap> before = noise(format.colors, format.alpha, box);
    const Ref<kx_pixmap> mask = noise(0, true, box);
    Ref<kx_pixmap> dest = copy_of(*before);
};

INSTANTIATE_TEST_SUITE_P(Formats, SpanTest,
                         testing::ValuesIn<std::vector<PixelFormat>>({{0, true},
                                                                      {1, false},
                                                                      {1, true},
                                                                      {3, false},
                                                                      {3, true},
                                                                      {4, false},
                                                                      {4, true},
                                                                      {6, false},
                                                                      {4, false, 0b0101},
                                                                      {6, true, 0b1110010}}));

TEST_P(SpanTest, PaintsAColourSolidAndThroughCoverage)
{
    for (const int alpha : {255, 128, 3}) {
        // Room for the largest format, six colours and the paint's alpha. The alpha goes right
        // after the format's colours, even where the pixmap itself stores none.
        uint8_t color[] = {200, 0, 255, 17, 128, 90, 0};
        color[format.colors] = static_cast<uint8_t>(alpha);
        // The pixmap's alpha moves towards 255, not towards the paint's alpha, which acts only
        // through the weight.
        const auto target = [&](int i) { return i < format.colors ? color[i] : 255; };
        const CoveragePainter solid{*dest, color, format.retained};
        for (int y = box.y0; y < box.y1; ++y)
            solid.fill(box.x0, y, dest->w);
        expect_bytes([&](int, int, int i, int old) { return towards(target(i), old, weight_of(alpha)); });

        const CoveragePainter masked{*dest, color, format.retained};
        for (int y = box.y0; y < box.y1; ++y)
            masked.cover(box.x0, y, dest->w, pixel_at(*mask, box.x0, y));
        expect_bytes([&](int x, int y, int i, int old) {
            // The weights are multiplied and shifted before blending: alpha 128 with coverage 128
            // gives 129 * 129 >> 8 = 65.
            return towards(target(i), old, weight_of(alpha) * weight_of(*pixel_at(*mask, x, y)) >> 8);
        });
    }
}

TEST_P(SpanTest, PaintsRowsOfCoverageByTheSameArithmetic)
{
    // Rows of every width that glyphs are painted in at once, more of them than fit in one batch, and wider rows,
    // which are painted in chunks.
    const kx_irect tall{0, 0, 41, 90};
    // The pixmap is 41 wide and the rows at most 40, so there is at least one column to the right
    // that must stay untouched at each width.
    const auto old = noise(format.colors, format.alpha, tall);
    const auto coverage = noise(0, true, tall);
    for (const int alpha : {255, 100}) {
        uint8_t color[] = {200, 0, 255, 17, 128, 90, 0};
        color[format.colors] = static_cast<uint8_t>(alpha);
        for (int width = 1; width <= 40; ++width) {
            const auto painted = copy_of(*old);
            // Turns the run-time format into a Layout type, for which the Ink is then
            // instantiated.
            with_layout(format, [&]<class Layout>(Layout) {
                Ink<Layout>{make_brush(format, color)}.cover_rows(painted->samples, painted->stride, coverage->samples,
                                                                  coverage->stride, width, tall.y1);
            });
            for_each_pixel(*painted, [&](int x, int y) {
                for (int i = 0; i < painted->n; ++i) {
                    const int was = pixel_at(*old, x, y)[i];
                    // Pixels beyond the painted width must keep their old bytes, alpha included.
                    const bool kept = x >= width || (i < format.colors && (format.retained >> i & 1));
                    const int weight = weight_of(alpha) * weight_of(*pixel_at(*coverage, x, y)) >> 8;
                    ASSERT_EQ(pixel_at(*painted, x, y)[i],
                              kept ? was : towards(i < format.colors ? color[i] : 255, was, weight))
                        << width << " " << alpha << ": " << x << ", " << y << ", " << i;
                }
            });
        }
    }
}

TEST_P(SpanTest, CompositesASourceOverTheDestination)
{
    for (const auto &[source_alpha, alpha] : {std::pair{true, 255}, {true, 140}, {false, 255}, {false, 140}}) {
        // A format without colours is a mask, so its source needs alpha whatever the pair asks
        // for.
        const auto source = noise(format.colors, source_alpha || format.colors == 0, box);
        if (alpha == 255)
            kx_composite_pixmap_overprint(*dest, *source, format.retained);
        else
            kx_composite_pixmap(*dest, *source, alpha);

        // An opaque source at partial alpha is scaled by the raw 140, not by the adjusted 141; the
        // other cases use the adjusted weight.
        const int weight = source->alpha || alpha == 255 ? weight_of(alpha) : alpha;
        const auto expected = [&](int x, int y, int i, int old) {
            const uint8_t *pixel = pixel_at(*source, x, y);
            const int opacity = source->alpha ? pixel[format.colors] * weight >> 8 : alpha;
            // Source over destination, with both products rounded down separately. An opaque
            // source of 200 over 100 at alpha 140 gives (200 * 140 >> 8) + (100 * 115 >> 8) = 109
            // + 44 = 153.
            return (i < format.colors ? pixel[i] * weight >> 8 : opacity) + (old * (256 - weight_of(opacity)) >> 8);
        };
        // Only the overprint call was given the retained colours; at partial alpha every component
        // is painted.
        expect_bytes(expected, alpha == 255 ? format.retained : 0);
    }
}

TEST_P(SpanTest, CompositesClearOpaqueAndMixedStretchesOfALayer)
{
    // Stretches longer than the painters' blocks, and a transparent pixel with stray colours, which stays unpainted.
    const auto source = blank(format.colors, true, box);
    // With 75 columns, 0 to 24 stay clear, 25 to 49 are opaque, and from 50 on clear, opaque and
    // partial pixels alternate at short range.
    const int stretch = dest->w / 3;
    for_each_pixel(*source, [&](int x, int y) {
        uint8_t *pixel = pixel_at(*source, x, y);
        const int column = x - box.x0;
        if (column >= stretch && column < 2 * stretch)
            std::fill_n(pixel, source->n, 255);
        else if (column >= 2 * stretch)
            std::fill_n(pixel, source->n, column % 5 == 0 ? 0 : column % 3 == 0 ? 255 : 90);
        // Column 55 is a multiple of 5 and so was clear. It now has a colour of 200 with alpha 0,
        // except in the mask format, where component 0 is the alpha itself.
        if (column == 2 * stretch + 5)
            pixel[0] = 200;
    });
    for (const int alpha : {255, 140}) {
        if (alpha == 255)
            kx_composite_pixmap_overprint(*dest, *source, format.retained);
        else
            kx_composite_pixmap(*dest, *source, alpha);
        const auto expected = [&](int x, int y, int i, int old) {
            const uint8_t *pixel = pixel_at(*source, x, y);
            const int opacity = pixel[format.colors] * weight_of(alpha) >> 8;
            // Without this case the formula would add the stray 200 to the old value.
            if (pixel[format.colors] == 0)
                return old;
            return (i < format.colors ? pixel[i] * weight_of(alpha) >> 8 : opacity) +
                   (old * (256 - weight_of(opacity)) >> 8);
        };
        expect_bytes(expected, alpha == 255 ? format.retained : 0);
    }
}

TEST_P(SpanTest, MovesTowardsASourceThroughAMask)
{
    const auto source = noise(format.colors, format.alpha, box);
    kx_lerp_pixmap_through_mask(*dest, *source, *mask);
    const auto expected = [&](int x, int y, int i, int old) {
        const uint8_t *pixel = pixel_at(*source, x, y);
        // A clear source pixel is skipped; blending it in would pull the destination towards 0.
        const bool transparent = format.alpha && pixel[format.colors] == 0;
        return transparent ? old : towards(pixel[i], old, weight_of(*pixel_at(*mask, x, y)));
    };
    expect_bytes(expected, 0);
}

TEST_P(SpanTest, KnocksOutPremultipliedPixelsByTheShape)
{
    const auto source = noise(format.colors, format.alpha, box);
    kx_knockout_pixmap(*dest, *source, *mask);
    const auto expected = [&](int x, int y, int i, int old) {
        const double shape = *pixel_at(*mask, x, y) / 255.0;
        // Clear source pixels count here, so a full shape erases what lies beneath them. Each term
        // is rounded by itself: shape 128, source 100 and old 50 give 50 + 25 = 75.
        return std::lround(shape * pixel_at(*source, x, y)[i]) + std::lround((1 - shape) * old);
    };
    expect_bytes(expected, 0);
}

using CompositeTest = PixmapFixture;

TEST_F(CompositeTest, KeepsToTheOverlapAndRefusesOtherLayouts)
{
    const auto dest = pixmap_of(1, false, 5, {1, 2, 3, 4, 5});
    const auto source = pixmap_of(1, false, 5, {10, 20, 30, 40, 50});
    source->x = 2;
    // The source covers columns 2 to 6 and the box stops before 4, so only 10 and 20 arrive, in
    // columns 2 and 3.
    kx_composite_pixmap_in_box(*dest, *source, 255, {-9, -9, 4, 9});
    // The next three calls must change nothing: the alpha is 0, the source has three colours
    // instead of one, or it has an alpha that the destination lacks.
    kx_composite_pixmap(*dest, *source, 0);
    kx_composite_pixmap(*dest, *noise(3, false, {0, 0, 5, 1}), 255);
    kx_lerp_pixmap_through_mask(*dest, *noise(1, true, {0, 0, 5, 1}), *noise(0, true, {0, 0, 5, 1}));
    EXPECT_THAT(samples_of(*dest), ElementsAre(1, 2, 10, 20, 5));
}

TEST_F(CompositeTest, CompositesOnlyTheRunOfEachRowWithinTheOverlap)
{
    const auto dest = pixmap_of(1, false, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    Samples values(16);
    std::iota(values.begin(), values.end(), 100);
    const auto source = pixmap_of(1, false, 4, values);
    source->x = 1;
    // One run per row, cut to the overlap of columns 1 to 4. Row 0 paints columns 1 and 2, row 1
    // is empty, row 2 paints 3 and 4, and the fourth run lies below the destination.
    const ColumnRun runs[] = {{0, 3}, {4, 4}, {3, 99}, {0, 99}};
    Samples readied;
    kx_composite_pixmap_runs(*dest, *source, 255, runs, [&](kx_irect row) {
        readied.insert(readied.end(), {row.x0, row.y0, row.x1, row.y1});
        return false;
    });
    EXPECT_THAT(samples_of(*dest), ElementsAre(1, 100, 101, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 110, 111));
    // The callback sees the clipped run of a row as a box and isn't called for the empty row.
    EXPECT_THAT(readied, ElementsAre(1, 0, 3, 1, 3, 2, 5, 3));
}

TEST_F(CompositeTest, LaysRowsOnBlankPaperAsOverThePaperWithoutReadingThem)
{
    // Rows long enough for whole blocks and a few pixels more, with clear, opaque and mixed stretches.
    constexpr kx_irect box{0, 0, 45, 2};
    const auto source = noise(3, true, box);
    const auto white = blank(3, false, box), dest = blank(3, false, box);
    std::fill_n(white->samples, row_bytes(*white) * 2, 255);
    // Differs from white, so row 0 would give itself away if the old bytes showed through a
    // translucent pixel.
    std::fill_n(dest->samples, row_bytes(*dest) * 2, 0x5A);
    ASSERT_TRUE(kx_can_composite_over_paper(*dest, *source, 255));
    // Laying on paper is possible only at full alpha and onto a destination without alpha of its
    // own.
    EXPECT_FALSE(kx_can_composite_over_paper(*dest, *source, 254));
    EXPECT_FALSE(kx_can_composite_over_paper(*source, *source, 255));

    const auto stained = copy_of(*dest);
    kx_composite_pixmap(*white, *source, 255);
    kx_composite_pixmap(*stained, *source, 255);
    const ColumnRun runs[] = {{0, 45}, {0, 45}};
    kx_composite_pixmap_runs(
        *dest, *source, 255, runs, [](kx_irect row) { return row.y0 == 0; }, 255);
    const Samples result = samples_of(*dest), on_white = samples_of(*white), on_stain = samples_of(*stained);
    const auto half = static_cast<ptrdiff_t>(result.size() / 2);
    EXPECT_TRUE(std::equal(result.begin(), result.begin() + half, on_white.begin()));
    EXPECT_TRUE(std::equal(result.begin() + half, result.end(), on_stain.begin() + half));
}

TEST_F(CompositeTest, MergesAlphaIntoAMask)
{
    const auto mask = pixmap_of(0, true, 3, {0, 128, 128});
    // Pairs of gray and alpha; the alphas are 255, 128 and 0, and the gray values have no part in
    // the expected result.
    const auto source = pixmap_of(1, true, 3, {9, 255, 9, 128, 0, 0});
    kx_merge_pixmap_alpha(*mask, *source, 128);
    EXPECT_THAT(samples_of(*mask), ElementsAre(127, 128, 128));
    // Merges into the result of the first call. The last pixel keeps its 128 in both, since the
    // source is clear there.
    kx_merge_pixmap_alpha(*mask, *source, 255);
    EXPECT_THAT(samples_of(*mask), ElementsAre(255, 191, 128));
}

} // namespace
} // namespace kx::test
