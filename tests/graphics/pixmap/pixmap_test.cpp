/*
 * Tests pixmaps from creation to the operations that change them: layouts refused, samples shared
 * by a view or taken over from a dropped pixmap, clearing, filling, adjusting, subsampling,
 * unpacking and halftoning. Most tests build a small pixmap with the fixture, run one operation on
 * it in place and compare its samples with values worked out by hand or by a plain loop. The tests
 * of reused memory watch the fixture's allocator instead, so there the order of creating and
 * dropping pixmaps is part of the test.
 */
#include "graphics/color_fixture.h"
#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/subsample.h"
#include "helpers/files.h"
#include "support/bytes.h"

#include <climits>

namespace kx::test {
namespace {

using PixmapTest = ColorTest;

TEST_F(PixmapTest, RefusesImpossibleLayouts)
{
    // Each layout is one row high and comes without data, so the library would have to allocate
    // the samples itself.
    const auto error_for = [&](kx_colorspace *cs, int w, int stride) {
        return error_of([&] { (void)own(kx_new_pixmap_with_data(ctx, cs, w, 1, nullptr, 0, stride, nullptr)); });
    };
    EXPECT_EQ(error_for(rgb(), -1, 0), "Illegal dimensions for pixmap -1 1");
    // Four pixels of three bytes need 12 bytes a row, one more than this stride.
    EXPECT_EQ(error_for(rgb(), 4, 11), "Illegal stride for pixmap (n=3 w=4, stride=11)");
    EXPECT_EQ(error_for(rgb(), 4, -12), "Illegal -ve stride for pixmap without data");
    // 2^30 pixels of four bytes make 2^32 bytes a row, which no int holds.
    EXPECT_EQ(error_for(cmyk(), 1 << 30, 0), "overly wide image");
    EXPECT_THAT(error_for(nullptr, 1, 1), Not(IsEmpty()));
    // The sides fit an int but the width between them, 2^32 - 1, does not, so it has to be checked
    // before it is narrowed.
    EXPECT_EQ(error_of([&] {
                  kx_new_pixmap_with_bbox(ctx, gray(), {INT_MIN, 0, INT_MAX, 1}, nullptr, 0);
              }),
              "overly wide image");
    EXPECT_EQ(error_of([&] { kx_new_bitmap(ctx, INT_MAX, 1, 32, 72, 72); }), "overly wide image");
}

TEST_F(PixmapTest, ViewSharesSamplesAndKeepsItsParent)
{
    auto parent = pixmap_of(gray(), {1, 2, 3, 4, 5, 6}, 0, 2);
    // The first area ends at column 1, left of its start at 2. The second is one column wider than
    // the parent's three.
    for (const kx_irect bad : {kx_irect{2, 0, 1, 1}, kx_irect{0, 0, 4, 1}})
        EXPECT_EQ(error_of([&] { kx_new_pixmap_from_pixmap(ctx, parent.get(), &bad); }),
                  "Pixmap region is not a subarea");

    // Columns 1 and 2 of both rows, which hold 2, 3, 5 and 6. Inverting the view must change just
    // these in the parent, so 1 and 4 stay.
    const kx_irect area{1, 0, 3, 2};
    const auto view = own(kx_new_pixmap_from_pixmap(ctx, parent.get(), &area));
    kx_invert_pixmap(ctx, view.get());
    EXPECT_THAT(samples_of(*parent), ElementsAre(1, 253, 252, 4, 250, 249));
    // From here on only the view's own reference keeps the shared samples alive.
    parent.reset();

    unsigned char digest[16];
    // The digest covers the view's four samples, 253, 252, 250 and 249, and not the parent's bytes
    // that lie between its rows.
    kx_md5_pixmap(ctx, view.get(), digest);
    unsigned char expected[16];
    kx_md5_buffer(ctx, buffer_of("\xFD\xFC\xFA\xF9").get(), expected);
    EXPECT_THAT(digest, testing::ElementsAreArray(expected));
}

TEST_F(PixmapTest, APixmapOfAboutTheSizeOfADroppedOneTakesItsSamples)
{
    // The pixmap is dropped on return, so the address is only good for comparing and must not be
    // read through.
    const auto samples_of_new = [&](int h) {
        const auto pix = own(kx_new_pixmap(ctx, rgb(), 1000, h, nullptr, 0));
        return kx_pixmap_samples(ctx, pix.get());
    };
    const unsigned char *page = samples_of_new(300);
    const size_t requests = allocator.requests();
    // 290 rows need 870000 bytes of the 900000 kept, while the 200 rows further down need 600000
    // and would waste a third of the block.
    EXPECT_EQ(samples_of_new(290), page);
    EXPECT_EQ(allocator.requests(), requests + 1); // For the record alone.
    EXPECT_NE(samples_of_new(200), page);          // Much of the block would lie unused.

    // Blocks kept go back to the host before memory is said to run out.
    const size_t live = allocator.live_blocks();
    // With the very next request refused, a fall in the number of live blocks shows that the kept
    // samples were given back, even though the malloc still fails.
    allocator.fail_after(0);
    EXPECT_THAT(error_of([&] { kx_free(ctx, kx_malloc(ctx, 16)); }), HasSubstr("malloc of 16 bytes failed"));
    allocator.stop_failing();
    EXPECT_LT(allocator.live_blocks(), live);
}

TEST_F(PixmapTest, APixmapALittleLargerThanADroppedOneGrowsItsSamples)
{
    own(kx_new_pixmap(ctx, rgb(), 1000, 300, nullptr, 0)).reset();
    const size_t live = allocator.live_blocks();
    {
        const auto larger = own(kx_new_pixmap(ctx, rgb(), 1000, 320, nullptr, 0));
        // `live` already counts the kept block of 900000 bytes. Growing it to 960000 leaves that
        // count alone, where a fresh block would have made it two more.
        EXPECT_EQ(allocator.live_blocks(), live + 1); // For the record alone: the kept block was grown.
        kx_clear_pixmap_with_value(ctx, larger.get(), 0x55);
    }
    {
        const auto much_larger = own(kx_new_pixmap(ctx, rgb(), 1000, 400, nullptr, 0));
        EXPECT_EQ(allocator.live_blocks(), live + 2); // A new block, and the kept one stays kept.
    }

    // A kept block that the allocator will not grow goes back to it before memory is said to run out.
    kx::free_spare_blocks(ctx);
    const size_t none_kept = allocator.live_blocks();
    own(kx_new_pixmap(ctx, rgb(), 1000, 300, nullptr, 0)).reset();
    // The limit is exactly the size of the kept block, so growing it to 960000 bytes fails, and so
    // does a new block of that size. The block itself has to be made before the limit is set.
    allocator.limit_block_size(1000 * 300 * 3);
    EXPECT_EQ(error_of([&] { (void)own(kx_new_pixmap(ctx, rgb(), 1000, 320, nullptr, 0)); }),
              "malloc of 960000 bytes failed");
    allocator.limit_block_size(size_t{1} << 30);
    EXPECT_EQ(allocator.live_blocks(), none_kept);
}

TEST_F(PixmapTest, ClearsToGrayInEveryLayout)
{
    const auto gold = spots({"Gold"});
    // Each `pixel` is what clearing to 55 must leave. Without spots, CMYK puts 255 - 55 = 200 into
    // black alone; with a spot, each ink gets 200. An alpha becomes 255.
    const struct {
        kx_colorspace *cs;
        kx_separations *seps;
        int alpha;
        Samples pixel;
    } cases[] = {
        {rgb(), nullptr, 0, {55, 55, 55}},
        {gray(), nullptr, 1, {55, 255}},
        {cmyk(), nullptr, 1, {0, 0, 0, 200, 255}},
        {cmyk(), gold.get(), 0, {200, 200, 200, 200, 200}},
    };
    for (const auto &c : cases) {
        constexpr int width = 3000;
        const auto pix = pixmap_of(c.cs, Samples(width * c.pixel.size(), 9), c.alpha, 1, c.seps);
        // The rectangle reaches far past the pixmap on three sides and has to be clipped. It
        // starts at column 1, so the first pixel keeps its 9s.
        kx_clear_pixmap_rect_with_value(ctx, pix.get(), 55, {1, -5, INT_MAX, 5});
        Samples expected(c.pixel.size(), 9);
        for (int x = 1; x < width; ++x)
            expected.insert(expected.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(samples_of(*pix), expected);
    }
}

TEST_F(PixmapTest, FillsWithAConvertedColor)
{
    const auto pix = pixmap_of(bgr(), Samples(10, 9), 1, 1, spots({"Gold"}).get());
    // The red of 2 is limited to 1. In BGR order the pixel is then 0, 127, 255, followed by 0 for
    // the spot and 255 for the alpha.
    const float orange[] = {2, 0.5f, 0};
    kx_fill_pixmap_with_color(ctx, pix.get(), rgb(), orange, nullptr);
    EXPECT_THAT(samples_of(*pix), ElementsAre(0, 127, 255, 0, 255, 0, 127, 255, 0, 255));
}

TEST_F(PixmapTest, AdjustmentsLeaveTheAlphaAlone)
{
    // Each operation gets a fresh pixel, so no result depends on the one before. The samples are
    // blue, green, red and alpha, while the tint's arguments come red first: green 100 times 51 /
    // 255 is 20.
    const auto adjusted = [&](auto operation, auto... arguments) {
        const auto pix = pixmap_of(bgr(), {255, 100, 0, 128}, 1);
        operation(ctx, pix.get(), arguments...);
        return samples_of(*pix);
    };
    EXPECT_THAT(adjusted(kx_premultiply_pixmap), ElementsAre(128, 50, 0, 128));
    EXPECT_THAT(adjusted(kx_tint_pixmap, 255, 51, 10), ElementsAre(10, 20, 0, 128));
    EXPECT_THAT(adjusted(kx_gamma_pixmap, 2.0f), ElementsAre(255, 39, 0, 128));
    EXPECT_THAT(adjusted(kx_invert_pixmap_rect, kx_irect{-9, -9, 9, 9}), ElementsAre(0, 155, 255, 128));
    // A low and a high value for each sample in storage order. 255 takes the first pair's high, 0;
    // 100 lands far below zero and is limited to 0; 0 takes the third pair's low, 0.2, which is
    // 51.
    const float wild[] = {1, 0, -1e30f, 1e30f, 0.2f, 0.4f};
    EXPECT_THAT(adjusted(kx_decode_tile, wild), ElementsAre(0, 0, 51, 128));
}

TEST_F(PixmapTest, SubsamplingAveragesBlocksAndTheirRemainders)
{
    constexpr int w = 21, h = 11, n = 3;
    const Samples source = noise(w * h * n);
    for (int l2factor = 1; l2factor <= 5; ++l2factor) {
        const int side = 1 << l2factor;
        const auto average = [&](int left, int top, int k) {
            int sum = 0, count = 0;
            // Blocks at the right and bottom edges are averaged over the pixels they have. For a
            // side of 16 the columns split into 16 and 5; a side of 32 leaves one pixel for the
            // whole image.
            for (int y = top; y < std::min(top + side, h); ++y) {
                for (int x = left; x < std::min(left + side, w); ++x, ++count)
                    sum += source[(y * w + x) * n + k];
            }
            return sum / count;
        };
        Samples expected;
        for (int y = 0; y < h; y += side) {
            for (int x = 0; x < w; x += side)
                expected.insert(expected.end(), {average(x, y, 0), average(x, y, 1), average(x, y, 2)});
        }
        const auto pix = pixmap_of(rgb(), source, 0, h);
        kx_subsample_pixmap(ctx, pix.get(), l2factor);
        EXPECT_EQ(samples_of(*pix), expected) << l2factor;
    }
}

TEST_F(PixmapTest, ReducingPackedBitsGivesTheBytesOfExpandingAndAveraging)
{
    // Rows from empty to full, with noise in the bits past the width, which must not count; and images all black,
    // whose whole blocks hold the most that a count can reach.
    for (const auto &[w, h, black] : {std::tuple{1, 19, false},
                                      {7, 19, false},
                                      {13, 19, false},
                                      {30, 19, false},
                                      {77, 19, false},
                                      {200, 19, false},
                                      {600, 70, false},
                                      {200, 70, true}}) {
        const int stride = (w + 7) / 8;
        // One level for each bit of the stride, padding included, so that the bits past the width
        // are noise as well.
        const Samples levels = noise(stride * 8 * h);
        std::vector<uint8_t> bits(stride * h);
        Samples expanded;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < stride * 8; ++x) {
                const bool set = black || y == 0 || levels[y * stride * 8 + x] < y * 256 / h;
                // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
                // Bits from w on are set here but left out of `expanded`.
                bits[y * stride + x / 8] |= set ? 0x80 >> x % 8 : 0;
                if (x < w)
                    expanded.push_back(set ? 255 : 0);
            }
        }
        for (const int l2factor : {1, 2, 3, 4, 5, 6, 7, 16}) {
            const auto pix = pixmap_of(gray(), expanded, 0, h);
            kx_subsample_pixmap(ctx, pix.get(), l2factor);
            BitSubsampler reduce{ctx, w, l2factor};
            std::vector<uint8_t> reduced(pixel_count(*pix));
            for (int y = 0; y < h; ++y) {
                reduce.add_row(&bits[y * stride]);
                // Rows add up until a block is complete or the image ends. With 19 rows and blocks
                // of 8, rows are written after y = 7, 15 and 18, into output rows 0, 1 and 2.
                if ((y + 1) % (1 << l2factor) == 0 || y + 1 == h)
                    reduce.write_row(&reduced[(y >> l2factor) * pix->w]);
            }
            EXPECT_EQ(Samples(reduced.begin(), reduced.end()), samples_of(*pix)) << w << " " << l2factor;
        }
    }
}

TEST_F(PixmapTest, SubsamplesACallersBottomUpRowsInPlace)
{
    std::vector<unsigned char> rows{40, 40, 30, 30, 20, 20, 10, 10};
    // The data pointer is the start of the top row, which lies last in memory, and the stride of
    // -2 steps back from there. From the top the rows are 10, 20, 30 and 40, so the pairs average
    // 15 and 35.
    const auto pix = own(kx_new_pixmap_with_data(ctx, gray(), 2, 4, nullptr, 0, -2, &rows[6]));
    kx_subsample_pixmap(ctx, pix.get(), 1);
    EXPECT_THAT(samples_of(*pix), ElementsAre(15, 35));
}

TEST_F(PixmapTest, UnpacksEveryDepth)
{
    // Packed samples are spread over the full range, 2 bits by 85 and 4 bits by 17, unless `scale`
    // is 1, which keeps the plain values. Above 8 bits only the first byte of a sample counts.
    // Data with more components than the space has loses the extra ones, and an alpha is filled
    // with 255.
    const struct {
        const char *data;
        int n, depth, scale;
        kx_colorspace *cs;
        int alpha;
        Samples expected;
    } cases[] = {
        {"81 40", 1, 1, 0, gray(), 0, {255, 0, 0, 0, 0, 0, 0, 255, 0, 255}},
        {"a0", 1, 1, 1, gray(), 1, {1, 255, 0, 255, 1, 255}},
        {"a8", 3, 1, 0, rgb(), 0, {255, 0, 255, 0, 255, 0}},
        {"1b", 1, 2, 0, gray(), 0, {0, 85, 170, 255}},
        {"1f 20", 3, 4, 0, rgb(), 1, {17, 255, 34, 255}},
        {"01020304 05060708", 4, 8, 0, rgb(), 0, {1, 2, 3, 5, 6, 7}},
        {"0102", 1, 8, 0, gray(), 1, {1, 255, 2, 255}},
        {"010203 040506", 3, 8, 0, rgb(), 1, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"01020304 05060708", 4, 8, 0, cmyk(), 1, {1, 2, 3, 4, 255, 5, 6, 7, 8, 255}},
        {"0102 0304", 1, 16, 0, gray(), 0, {1, 3}},
        {"010203 040506", 1, 24, 0, gray(), 0, {1, 4}},
        {"01020304 05060708", 1, 32, 0, gray(), 0, {1, 5}},
    };
    for (const auto &c : cases) {
        // The width of the single row follows from how many samples are expected, so a case needs
        // no width of its own.
        const auto pix = pixmap_of(c.cs, Samples(c.expected.size()), c.alpha);
        kx_unpack_tile(ctx, pix.get(), buffer_of(from_hex(c.data))->data, c.n, c.depth, 0, c.scale);
        EXPECT_EQ(samples_of(*pix), c.expected) << c.data;
    }
    EXPECT_EQ(error_of([&] { kx_unpack_tile(ctx, pixmap_of(gray(), {0}).get(), nullptr, 1, 12, 0, 0); }),
              "cannot unpack tile with 12 bits per component");
}

TEST_F(PixmapTest, HalftoneFollowsTheScreenAcrossBandsAndOrigins)
{
    // Row 12 of the screen, from column 7 on.
    const Samples thresholds{170, 1, 128, 32, 160, 8, 136, 40, 168, 2, 130};
    Samples samples;
    // Even columns hold the threshold itself and odd ones a value one less. Gray sets a bit only
    // below the threshold, so the bits alternate from 0: 01010101 010, which is 55 40.
    for (const int threshold : thresholds)
        samples.push_back(threshold - static_cast<int>(samples.size() % 2));
    const auto pix = pixmap_of(gray(), samples);
    // The screen repeats every 16 pixels: column -9 is column 7, and row 2 + 26 = 28 is row 12.
    pix->x = -9;
    pix->y = 2;
    const auto bitmap = own(kx_new_bitmap_from_pixmap_band(ctx, pix.get(), nullptr, 26));
    EXPECT_EQ(to_hex(as_text({bitmap->samples, static_cast<size_t>(bitmap->stride)})), "55400000");

    // Inks set a bit from the threshold up, the other way round from gray: 14 sets one and 13 does
    // not. Each pixel gives four bits, 1010, 0101 and 1001, and the last four bits of the second
    // byte are padding.
    const auto inks = pixmap_of(cmyk(), {14, 13, 255, 0, 0, 142, 141, 255, 255, 0, 0, 46});
    EXPECT_EQ(to_hex(as_text({own(kx_new_bitmap_from_pixmap(ctx, inks.get(), nullptr))->samples, 2})), "a590");
    EXPECT_THAT(error_of([&] { kx_new_bitmap_from_pixmap(ctx, inks.get(), own(kx_default_halftone(ctx, 1)).get()); }),
                HasSubstr("fewer components"));
}

} // namespace
} // namespace kx::test
