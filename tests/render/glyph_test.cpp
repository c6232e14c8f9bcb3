/*
 * Checks how glyph masks are stored and painted, and how rendered glyphs are cached. The first
 * tests build glyphs from bitmaps and compare their bytes, or what they paint, with expected
 * samples. The cache tests render real fonts and mostly compare pointers: the same pointer means
 * that a request was answered from the cache. They hold references to the glyphs they compare, so
 * that a freed address cannot be reused and pass for a hit. Counts of allocator requests and the
 * cache's size show whether something was rendered or stored.
 */
#include "render/glyph/glyph.h"

#include "graphics/font/font.h"
#include "graphics/font/outline_cache.h"
#include "helpers/threads.h"
#include "kelvo/output.h"
#include "render/glyph/cache.h"
#include "render/paint/span.h"
#include "render/pixmap_fixture.h"
#include "runtime/context.h"

namespace kx::test {
namespace {

class GlyphTest : public PixmapFixture {
protected:
    Ref<kx_glyph> glyph_of(const kx_pixmap &mask)
    {
        return own(kx_new_glyph_from_8bpp_data(ctx, mask.x, mask.y, mask.w, mask.h, mask.samples, mask.stride));
    }

    // Paints the glyph without a colour into an empty mask of exactly its bounds. The result is
    // its decoded coverage, whichever way it is stored.
    Samples coverage_of(const kx_glyph &glyph)
    {
        const auto mask = blank_mask(kx_glyph_bbox(ctx, &glyph));
        kx_paint_glyph(*mask, kx_infinite_irect, glyph, 0, 0, nullptr);
        return samples_of(*mask);
    }
};

TEST_F(GlyphTest, RunsAreCodedAsDocumented)
{
    const auto mask = blank_mask({0, 0, 110, 3});
    std::fill_n(pixel_at(*mask, 100, 0), 3, 255);
    std::fill_n(pixel_at(*mask, 0, 2), 2, 128);
    const auto glyph = glyph_of(*mask);
    // The first 12 bytes are the rows' offsets, low byte first: 12, -1 for the empty row, and 15.
    // The run of 100 clear pixels is stored as 99, which is 1 * 64 + 35, with the 1 in a prefix
    // byte. The 3 opaque pixels are stored as 2, and the bit worth 4 ends the row, so the 7 clear
    // pixels after them take no bytes. The last run is followed by its two samples.
    EXPECT_THAT(std::vector(glyph->data(), glyph->data() + glyph->size),
                ElementsAre(12, 0, 0, 0, 255, 255, 255, 255, 15, 0, 0, 0, 1 << 2, 35 << 2 | 1, 2 << 3 | 4 | 2,
                            1 << 3 | 4 | 3, 128, 128));
}

TEST_F(GlyphTest, SmallAndNoisyGlyphsStayPixmaps)
{
    // Width counts as well as area: 6 x 100 is more pixels than 16 x 16, yet it stays a pixmap. 16
    // x 15 falls just short of being coded.
    EXPECT_TRUE(glyph_of(*blank_mask({0, 0, 6, 100}))->pixmap);
    EXPECT_TRUE(glyph_of(*blank_mask({0, 0, 16, 15}))->pixmap);
    EXPECT_FALSE(glyph_of(*blank_mask({0, 0, 16, 16}))->pixmap);

    const auto stripes = blank_mask({0, 0, 16, 16});
    // With runs of one pixel, every two pixels take 3 bytes, one for the clear run and two for the
    // grey one. A row would need 24 bytes instead of 16, so the coding is given up for a pixmap.
    for_each_pixel(*stripes, [&](int x, int y) { *pixel_at(*stripes, x, y) = x % 2 ? 128 : 0; });
    fail_each_allocation([&] { EXPECT_TRUE(glyph_of(*stripes)->pixmap); });
    EXPECT_THAT(
        error_of([&] { std::ignore = own(kx_new_glyph_from_8bpp_data(ctx, 0, 0, -20, -20, stripes->samples, 0)); }),
        Not(""));
}

TEST_F(GlyphTest, LongRunsBitsAndBottomUpRowsSurviveCoding)
{
    // Six bits in a code and six in one prefix reach 4096 clear pixels, and the gap before the
    // opaque run is 4505. The row between the two runs is empty, and the origin is not at zero.
    const auto mask = blank_mask({-5, 3, 8995, 6});
    std::fill_n(pixel_at(*mask, 4500, 3), 4400, 255);
    std::fill_n(pixel_at(*mask, -5, 5), 5000, 77);
    EXPECT_TRUE(coverage_of(*glyph_of(*mask)) == samples_of(*mask));

    const uint8_t bits[2][16] = {{0x80}, {0x0F, 0xFF}};
    Samples expected(2 * 128);
    std::fill_n(&expected[4], 12, 255);
    expected[128] = 255;
    // Starts at the last row and steps back 16 bytes a row, so bits[1] comes out on top. Its 0x0F,
    // 0xFF are pixels 4 to 15, and the 0x80 of bits[0] is the first pixel of the second row.
    EXPECT_EQ(coverage_of(*own(kx_new_glyph_from_1bpp_data(ctx, 0, 0, 128, 2, bits[1], -16))), expected);
}

TEST_F(GlyphTest, BothFormsPaintWhatTheSpanPainterWould)
{
    const kx_irect box{0, 0, 100, 12}, scissor{25, 2, 90, 11};
    for (const PixelFormat format :
         {PixelFormat{0, true}, {1, false}, {3, false}, {3, true}, {4, true, 0b10}, {6, false}}) {
        // Wide and narrow pixmaps, whose rows are painted by different loops, and a run-length glyph.
        for (const auto &[left, right, height, alpha] : {std::tuple{-7, 113, 2, 255},
                                                         {-7, 113, 2, 100},
                                                         {20, 33, 12, 255},
                                                         {20, 33, 12, 100},
                                                         {-7, 113, 30, 255},
                                                         {-7, 113, 30, 100}}) {
            if (format.colors == 0 && alpha == 255)
                continue; // Opaque glyphs are added to masks by another rounding.
            uint8_t color[] = {200, 0, 255, 17, 128, 90, 0};
            // The alpha follows the colorants, so its place in the array depends on the format.
            color[format.colors] = static_cast<uint8_t>(alpha);
            const auto mask = noise(0, true, {left, 0, right, height});
            const auto glyph = glyph_of(*mask);
            // Noise of 120 x 2 and 13 x 12 pixels is under the size for coding. That of 120 x 30
            // is coded. Without this check the loop could miss one of the forms.
            ASSERT_EQ(glyph->pixmap != nullptr, height < 30);

            const auto dest = noise(format.colors, format.alpha, box), expected = copy_of(*dest);
            kx_paint_glyph(*dest, scissor, *glyph, 3, 1, color, format.retained);
            const CoveragePainter painter{*expected, color, format.retained};
            // The glyph is painted 3 to the right and 1 down, so its columns are moved before they
            // are cut to the scissor, and the mask is read at x0 - 3, y - 1. The scissor cuts off
            // the left side in all the cases: even the narrow glyph starts at 23, before 25.
            const int x0 = std::max(scissor.x0, left + 3), x1 = std::min(scissor.x1, right + 3);
            for (int y = scissor.y0; y < std::min(scissor.y1, height + 1); ++y)
                painter.cover(x0, y, x1 - x0, pixel_at(*mask, x0 - 3, y - 1));
            EXPECT_TRUE(samples_of(*dest) == samples_of(*expected)) << format.colors << " " << height << " " << alpha;
        }
    }
}

TEST_F(GlyphTest, MasksUniteCoverageAndTakeTheAlphaOfColouredGlyphs)
{
    // The glyph takes over the reference that release() gives up.
    const auto coloured =
        own(kx_new_glyph_from_pixmap(ctx, pixmap_of(3, true, 2, {1, 2, 3, 128, 4, 5, 6, 7}).release()));
    const auto mask = pixmap_of(0, true, 2, {128, 0});
    kx_paint_glyph(*mask, kx_infinite_irect, *coloured, 0, 0, nullptr);
    // Lies far outside the mask and must change nothing. Adding the glyph's own bounds to such an
    // offset would overflow an int.
    kx_paint_glyph(*mask, kx_infinite_irect, *coloured, INT_MAX, INT_MIN, nullptr);
    // The union of 128 and 128 is 256 - 128 * 128 / 255, or 191 without the fraction. The colours
    // 1 to 6 leave no trace.
    EXPECT_THAT(samples_of(*mask), ElementsAre(191, 7));
}

class GlyphCacheTest : public GlyphTest {
protected:
    // A default argument cannot name a member, so a negative id stands for gid.
    Ref<kx_glyph> render(float size, float x = 0, int id = -1)
    {
        kx_matrix trm{size, 0, 0, -size, x, 0};
        return own(kx_render_glyph(ctx, font.get(), id < 0 ? gid : id, trm, nullptr, kx_infinite_irect, 8));
    }

    // Must stay before gid, whose initialiser uses the font. Members are initialised in the order
    // of their declaration.
    const Ref<kx_font> font = own(kx_new_base14_font(ctx, "Times-Roman"));
    const int gid = kx_encode_character(ctx, font.get(), 'g');
};

TEST_F(GlyphCacheTest, PositionsSnapByTheSizeOfTheText)
{
    // Positions snap to quarters of a pixel at size 12, to halves at 30 and to whole pixels at 60.
    // They go to the nearest step on either side of zero.
    const struct {
        float size, x, snapped;
    } cases[] = {{12, 10.3f, 10.25f}, {12, 10.4f, 10.5f}, {12, -0.1f, 0},
                 {12, -0.2f, -0.25f}, {30, 10.3f, 10.5f}, {60, 10.3f, 10}};
    for (const auto [size, x, snapped] : cases) {
        kx_matrix ctm{size, 0, 0, size, x, x}, subpixel;
        uint8_t qe = 0, qf = 0;
        EXPECT_EQ(kx_subpixel_adjust(ctx, &ctm, &subpixel, &qe, &qf), size);
        EXPECT_EQ(ctm.e, snapped);
        // The fraction is measured from the floor: -0.25 gives 0.75, and qe is then 192.
        EXPECT_EQ(subpixel.f, snapped - std::floor(snapped));
        EXPECT_EQ(qe, subpixel.e * 256);
    }
}

TEST_F(GlyphCacheTest, EqualRequestsShareAGlyphWithoutAllocating)
{
    const auto glyph = render(12, 10.3f);
    const size_t requests = allocator.requests();
    // 77.35 snaps to 77.25 and 10.3 to 10.25. The fraction is the same, so the glyph is too, and
    // the whole pixels play no part.
    EXPECT_EQ(render(12, 77.35f).get(), glyph.get());
    EXPECT_EQ(allocator.requests(), requests);
    EXPECT_NE(render(12, 10.4f).get(), glyph.get());
    // The id equals gid in its low 16 bits, so a key that kept no more than those would find the
    // wrong glyph.
    messages_of([&] { EXPECT_NE(render(12, 10.3f, gid + 65536).get(), glyph.get()); });

    kx_matrix trm{12, 0, 0, -12, 10.3f, 0};
    // The direct rendering is given the unsnapped 10.3, and still has to match the cached glyph.
    EXPECT_EQ(coverage_of(*glyph), samples_of(*own(kx_render_glyph_pixmap(ctx, font.get(), gid, &trm, nullptr, 8))));
}

TEST_F(GlyphCacheTest, ARunGivesWhatSingleRequestsWouldAndRendersEachNewGlyphOnce)
{
    const int other = kx_encode_character(ctx, font.get(), 'a');
    // The third request differs from the first by whole pixels, the fifth repeats the second, and
    // the fourth is too large to get a glyph.
    const struct {
        int id;
        float size, x;
    } requests[] = {{gid, 12, 10.3f}, {other, 12, 3}, {gid, 12, 77.35f}, {gid, 300, 0}, {other, 12, 3}};
    std::vector<GlyphRequest> run;
    for (const auto [id, size, x] : requests)
        run.push_back({id, {size, 0, 0, -size, x, 0}, {}});
    // More than one hold of the lock takes.
    for (size_t i = 0; i < glyph_run_limit; ++i)
        run.push_back({gid, {12, 0, 0, -12, static_cast<float>(i), 0}, {}});

    const auto render_singly = [&] {
        std::vector<Ref<kx_glyph>> glyphs;
        for (const GlyphRequest &request : run) {
            // A copy, so that the requests keep their unsnapped positions for the run to adjust.
            kx_matrix trm = request.trm;
            glyphs.push_back(own(kx_render_glyph(ctx, font.get(), request.gid, trm, nullptr, kx_infinite_irect, 8)));
        }
        return glyphs;
    };
    // The font's first glyphs also make what FreeType keeps for a size.
    std::ignore = render_singly();
    // Empties the cache but keeps what FreeType has set up, so that the run and the single
    // requests start from the same state when their allocations are counted.
    kx_purge_glyph_cache(ctx);

    const size_t before_run = allocator.requests();
    kx_render_glyphs(ctx, font.get(), run, nullptr, kx_infinite_irect, 8);
    const size_t run_requests = allocator.requests() - before_run;
    // The run writes the snapped position back into its requests.
    EXPECT_EQ(run[0].trm.e, 10.25f);
    EXPECT_EQ(run[2].glyph.get(), run[0].glyph.get());
    EXPECT_EQ(run[4].glyph.get(), run[1].glyph.get());
    EXPECT_NE(run[1].glyph.get(), run[0].glyph.get());
    EXPECT_FALSE(run[3].glyph);
    // Requests 5 onwards all stand at whole pixels and share one glyph, even those handled under a
    // later hold of the lock.
    EXPECT_EQ(run.back().glyph.get(), run[5].glyph.get());
    // A single request finds what the run has put into the cache.
    EXPECT_EQ(render(12, 10.3f).get(), run[0].glyph.get());

    // The run still holds its glyphs, but the cache no longer does, so the single requests have to
    // render them again.
    kx_purge_glyph_cache(ctx);
    const size_t before_singles = allocator.requests();
    const auto singles = render_singly();
    EXPECT_EQ(allocator.requests() - before_singles, run_requests);
    // A request without a glyph must be without one both ways.
    for (size_t i = 0; i < run.size(); ++i)
        EXPECT_EQ(!singles[i], !run[i].glyph) << i;
}

TEST_F(GlyphCacheTest, FontsMadeFromOneFileShareGlyphsUnlessTheyDrawThemDifferently)
{
    int size = 0;
    const unsigned char *data = kx_find_base14_font_data(ctx, "Times-Roman", &size);
    // Each call makes a separate font object from the same bytes.
    const auto from_data = [&] { return own(kx_new_font_from_memory(ctx, nullptr, data, size, 0, 0)); };
    const auto render_with = [&](kx_font *with) {
        kx_matrix trm = kx_scale(12, -12);
        return own(kx_render_glyph(ctx, with, gid, trm, nullptr, kx_infinite_irect, 8));
    };
    auto first = from_data();
    const auto second = from_data(), bold = from_data(), stretched = from_data();
    // The flags are set before anything is rendered with these fonts. They change how the outlines
    // are drawn, so glyphs made with them must not be mixed with the plain ones.
    bold->flags |= KX_FONT_SYNTHETIC_BOLD;
    stretched->flags |= KX_FONT_STRETCH;

    const auto glyph = render_with(first.get());
    // The glyph has to be found through the second font even after the first one's owner has let
    // it go.
    first.reset();
    EXPECT_EQ(render_with(second.get()).get(), glyph.get());
    EXPECT_NE(render_with(stretched.get()).get(), glyph.get());
    const auto emboldened = render_with(bold.get());
    EXPECT_NE(emboldened.get(), glyph.get());
    EXPECT_NE(coverage_of(*emboldened), coverage_of(*glyph));

    // The fonts that stand for the first one hold it, so a font made from that file later still finds it.
    kx_purge_glyph_cache(ctx);
    const auto third = from_data();
    // The cache was emptied, so the two fonts can only agree if one finds what the other has just
    // rendered. The order of the two calls does not matter.
    EXPECT_EQ(render_with(third.get()).get(), render_with(second.get()).get());
}

TEST_F(GlyphCacheTest, FontsMadeFromOneFileLoadEachOutlineOnce)
{
    int size = 0;
    const unsigned char *data = kx_find_base14_font_data(ctx, "Times-Roman", &size);
    const auto from_data = [&] { return own(kx_new_font_from_memory(ctx, nullptr, data, size, 0, 0)); };
    const auto first = from_data(), second = from_data(), alone = from_data();
    const auto render_with = [&](kx_font *with, float x) {
        kx_matrix trm{12, 0, 0, -12, x, 0};
        return own(kx_render_glyph(ctx, with, gid, trm, nullptr, kx_infinite_irect, 8));
    };

    std::ignore = render_with(first.get(), 0);
    const size_t kept = outline_cache(ctx, *first).bytes();
    ASSERT_GT(kept, 0u);
    // Another position within the pixel is rendered from the outline that the first font loaded.
    const auto moved = render_with(second.get(), 0.25f);
    // Reads the pointer itself: outline_cache() gives access to a cache and could not show that
    // the font has none.
    EXPECT_EQ(second->outlines.load(), nullptr);
    EXPECT_EQ(outline_cache(ctx, *first).bytes(), kept);

    // A font that renders without the cache has no twin, and loads the outline itself.
    kx_matrix trm{12, 0, 0, -12, 0.25f, 0};
    EXPECT_EQ(coverage_of(*moved), samples_of(*own(kx_render_glyph_pixmap(ctx, alone.get(), gid, &trm, nullptr, 8))));
    EXPECT_GT(outline_cache(ctx, *alone).bytes(), 0u);
}

TEST_F(GlyphCacheTest, EvictsTheLeastRecentlyUsedAndPurges)
{
    const auto favourite = render(20), forgotten = render(21);
    // These 800 sizes are far more than fit. Asking for size 20 after each one keeps it recently
    // used, while 21 is never asked for and drifts to the end.
    for (float size = 150; size < 250; size += 0.125f) {
        std::ignore = render(size);
        ASSERT_EQ(render(20).get(), favourite.get());
    }
    EXPECT_THAT(glyph_cache_size(), testing::AllOf(testing::Gt(1'000'000u), testing::Le(1u << 20)));
    // The old glyph is still held here, so a new one cannot have its address. A different pointer
    // proves that it was evicted.
    EXPECT_NE(render(21).get(), forgotten.get());

    kx_purge_glyph_cache(ctx);
    EXPECT_EQ(glyph_cache_size(), 0u);
    // The purge dropped the cache's reference and not this test's, so the old glyph can still be
    // read and compared with its replacement.
    EXPECT_EQ(coverage_of(*favourite), coverage_of(*render(20)));
}

TEST_F(GlyphCacheTest, PurgingTakesTheGlyphsOfFontsThatNothingButTheCacheHolds)
{
    const auto render_with = [&](kx_font *with, float size) {
        kx_matrix trm = kx_scale(size, -size);
        return own(kx_render_glyph(ctx, with, gid, trm, nullptr, kx_infinite_irect, 8));
    };
    const auto kept = render(20);
    // The size with the fixture's one glyph, below which the purge must not go.
    const size_t fixture_share = glyph_cache_size();

    const auto from_data = [&](const char *name) {
        int size = 0;
        const unsigned char *data = kx_find_base14_font_data(ctx, name, &size);
        return own(kx_new_font_from_memory(ctx, nullptr, data, size, 0, 0));
    };
    auto helvetica = from_data("Helvetica");
    auto first = from_data("Courier");
    const auto second = from_data("Courier");
    for (float size = 30; size < 90; size += 0.5f) {
        std::ignore = render_with(helvetica.get(), size);
        // Sizes from 130 up, so that the request for 130 further down finds a glyph of this loop.
        std::ignore = render_with(first.get(), size + 100);
    }
    const auto twin_glyph = render_with(second.get(), 130); // Found through its twin, the first font.
    EXPECT_EQ(twin_glyph.get(), render_with(first.get(), 130).get());
    const size_t all = glyph_cache_size();

    // Helvetica goes with its glyphs; the first font is still held as the second one's twin, and keeps its own.
    helvetica.reset();
    first.reset();
    kx_purge_unheld_glyphs(ctx);
    const size_t without_helvetica = glyph_cache_size();
    EXPECT_LT(without_helvetica, all);
    // More than the fixture's share is left, so the glyphs of the first Courier font have stayed
    // although its owner is gone.
    EXPECT_GT(without_helvetica, fixture_share);
    EXPECT_EQ(render_with(second.get(), 130).get(), twin_glyph.get());
    EXPECT_EQ(render(20).get(), kept.get());
    // The two requests above were hits. Had either been rendered again, the size would have grown.
    EXPECT_EQ(glyph_cache_size(), without_helvetica);

    // Purging again takes nothing that is still held.
    kx_purge_unheld_glyphs(ctx);
    EXPECT_EQ(glyph_cache_size(), without_helvetica);
}

TEST_F(GlyphCacheTest, KeepsAMegabyteForEachContextThatSharesIt)
{
    const auto fill = [&] {
        // Steps of a sixteenth make 1600 sizes, twice as many as in the eviction test, to fill the
        // limit for two contexts.
        for (float size = 150; size < 250; size += 0.0625f)
            std::ignore = render(size);
    };
    kx_context *clone = kx_clone_context(ctx);
    ASSERT_TRUE(clone);
    fill();
    EXPECT_THAT(glyph_cache_size(), testing::AllOf(testing::Gt(2'000'000u), testing::Le(2u << 20)));

    kx_drop_context(clone);
    // Adds one more glyph after the clone has gone, and by then the cache must be back within the
    // limit for one context.
    std::ignore = render(30);
    EXPECT_LE(glyph_cache_size(), 1u << 20);
}

TEST_F(GlyphCacheTest, LeavesHugeAndDashedGlyphsToTheirOutlines)
{
    EXPECT_FALSE(render(300));
    EXPECT_FALSE(render(NAN));

    kx_stroke_state stroke = kx_default_stroke_state;
    kx_matrix trm = kx_scale(30, 30);
    EXPECT_TRUE(own(kx_render_stroked_glyph(ctx, font.get(), gid, trm, kx_identity, stroke, kx_infinite_irect, 8)));
    stroke.dash_len = 1;
    EXPECT_FALSE(own(kx_render_stroked_glyph(ctx, font.get(), gid, trm, kx_identity, stroke, kx_infinite_irect, 8)));
    // The stroked glyph was made, but it is not kept in the cache.
    EXPECT_EQ(glyph_cache_size(), 0u);
}

TEST_F(GlyphCacheTest, SurvivesExhaustion)
{
    // FreeType does not survive a failure to grow its outline buffers, so they are grown beforehand.
    ASSERT_TRUE(render(40));
    fail_each_allocation([&] {
        // Purged on every attempt, or a glyph kept from an earlier one would be found and nothing
        // would be allocated.
        kx_purge_glyph_cache(ctx);
        std::ignore = render(40);
    });
    EXPECT_GT(glyph_cache_size(), 0u);
}

TEST_F(GlyphCacheTest, ClonesShareItAcrossThreads)
{
    std::vector<Thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The clone is made on this thread, before the new one starts. The thread then owns it and
        // drops it when done.
        threads.emplace_back([this, clone = kx_clone_context(ctx)] {
            for (float size = 10; size < 60; ++size) {
                kx_matrix trm = kx_scale(size, -size);
                kx_drop_glyph(clone, kx_render_glyph(clone, font.get(), gid, trm, nullptr, kx_infinite_irect, 8));
            }
            kx_drop_context(clone);
        });
    }
    std::ranges::for_each(threads, &Thread::join);

    const size_t size = glyph_cache_size();
    // Size 33 is among those the threads rendered, so it must be found and add nothing.
    std::ignore = render(33);
    EXPECT_EQ(glyph_cache_size(), size);
}

TEST_F(GlyphCacheTest, ThreadsFindCachedGlyphsWithoutItsLock)
{
    std::ignore = render(20);
    kx_context *clone = kx_clone_context(ctx); // Which takes the lock.
    kx_lock(ctx, KX_LOCK_GLYPH_CACHE);
    auto found = Background{[&] {
        kx_matrix trm = kx_scale(20, -20);
        kx_drop_glyph(clone, kx_render_glyph(clone, font.get(), gid, trm, nullptr, kx_infinite_irect, 8));
    }};
    // A lookup that needs the lock cannot finish while it is held here. The outcome is only noted,
    // because the lock has to be released and the other thread has to end before the clone can be
    // dropped.
    const bool found_meanwhile = found.wait_for(std::chrono::seconds(20));
    kx_unlock(ctx, KX_LOCK_GLYPH_CACHE);
    found.wait();
    EXPECT_TRUE(found_meanwhile);
    kx_drop_context(clone);
}

} // namespace
} // namespace kx::test
