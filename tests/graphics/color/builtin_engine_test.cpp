// The built-in engine and profiles, against the formulas and measurements that they stand for.

#include "graphics/color/conversion/converter.h"
#include "graphics/color/icc/icc.h"
#include "graphics/color_fixture.h"
#include "graphics/pixmap/convert.h"
#include "helpers/threads.h"

#include <numeric>

namespace kx::test {
namespace {

// Asks a throwaway context which engine it was given, so the tests follow whatever a new context
// uses by default. The pointer is returned after the context is dropped and must therefore stay
// valid without it.
const kx_cmm_engine *engine_of_new_contexts()
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    const kx_cmm_engine *engine = kx_get_cmm_engine(ctx);
    kx_drop_context(ctx);
    return engine;
}

class BuiltinEngineTest : public ColorTest {
protected:
    BuiltinEngineTest() : ColorTest{engine_of_new_contexts()} {}

    /// Through the sixteen-bit encoding of ICC version 4.
    Color to_lab(const kx_colorspace *cs, const Color &color)
    {
        // The converter yields each component in 0 to 1, and this undoes that scaling: L* spans 0
        // to 100, a* and b* span -128 to 127. An encoded a* of 128/255 gives 128 - 128 = 0, which
        // is neutral.
        const Color encoded = convert(cs, color, lab());
        return {encoded[0] * 100, encoded[1] * 255 - 128, encoded[2] * 255 - 128};
    }

    /// A CalRGB space of gamma 1.8 with other primaries than sRGB's.
    Ref<kx_colorspace> calibrated_rgb()
    {
        constexpr float white[] = {0.9505f, 1, 1.089f};
        constexpr float black[3] = {};
        constexpr float gamma[] = {1.8f, 1.8f, 1.8f};
        // Each group of three is the XYZ of one primary, and the groups add up to the white point:
        // X is 0.4497 + 0.3163 + 0.1845 = 0.9505. Change one without the others and equal amounts
        // of the three no longer make white.
        constexpr float matrix[] = {0.4497f, 0.2446f, 0.0252f, 0.3163f, 0.6720f, 0.1412f, 0.1845f, 0.0833f, 0.9227f};
        return own(kx_new_cal_colorspace(ctx, "CalRGB", white, black, gamma, matrix));
    }

    // With a gamma of 1 the component is proportional to light, so converting it to RGB has a
    // visible effect: 0.5 comes out as about 0.7354. Device gray would come out as it went in.
    Ref<kx_colorspace> linear_gray()
    {
        constexpr float white[] = {0.9505f, 1, 1.089f};
        constexpr float black[3] = {};
        constexpr float gamma = 1;
        return own(kx_new_cal_colorspace(ctx, "CalGray", white, black, &gamma, nullptr));
    }
};

TEST_F(BuiltinEngineTest, DeviceGrayAndRgbReachAnRgbPixmapUnchanged)
{
    Samples ramp(256);
    std::iota(ramp.begin(), ramp.end(), 0);
    Samples expected;
    // Each gray level is tried in two ways: as one colour that fills an RGB pixmap, and later as a
    // sample of the 256-pixel ramp. Both must give the level three times, without a rounding step.
    for (const int value : ramp) {
        expected.insert(expected.end(), 3, value);
        const auto pix = pixmap_of(rgb(), {0, 0, 0});
        const float color = unit_from_sample(value);
        kx_fill_pixmap_with_color(ctx, pix.get(), gray(), &color, nullptr);
        EXPECT_THAT(samples_of(*pix), testing::Each(value));
    }
    EXPECT_EQ(convert(pixmap_of(gray(), ramp), rgb()), expected);
    EXPECT_EQ(convert(pixmap_of(rgb(), noise(300)), rgb()), noise(300));
}

TEST_F(BuiltinEngineTest, SolidsHaveTheirPublishedColors)
{
    // The first component of BGR is blue, so {1, 0, 0} has the Lab values of blue there and those
    // of red in RGB. The tolerance of 0.7 below is in Lab units, not in parts of one.
    const struct {
        kx_colorspace *cs;
        Color color;
        Color lab;
    } cases[] = {
        {rgb(), {1, 0, 0}, {54.3f, 80.8f, 69.9f}},       {bgr(), {1, 0, 0}, {29.6f, 68.3f, -112.0f}},
        {rgb(), {0.5f, 0.5f, 0.5f}, {53.4f, 0, 0}},      {cmyk(), {0, 0, 0, 0}, {100, 0, 0}},
        {cmyk(), {1, 0, 0, 0}, {62.3f, -44.2f, -50.2f}}, {cmyk(), {0, 1, 0, 0}, {52.0f, 80.6f, -7.1f}},
        {cmyk(), {0, 0, 1, 0}, {95.0f, -6.5f, 95.5f}},   {cmyk(), {0, 0, 0, 1}, {12.3f, 2.0f, 0.1f}},
    };
    for (const auto &c : cases)
        EXPECT_THAT(to_lab(c.cs, c.color), is_near(c.lab, 0.7f));
}

TEST_F(BuiltinEngineTest, PressKeepsWhiteBlackAndGray)
{
    EXPECT_THAT(convert(pixmap_of(rgb(), {255, 255, 255}), cmyk()), testing::Each(0));
    EXPECT_THAT(convert(pixmap_of(cmyk(), {0, 0, 0, 0}), rgb()), testing::Each(255));
    // Neutral colours go to ink and back. The tolerance of 0.02 is about five levels of 255, which
    // leaves room for the rounding and interpolation of two conversions.
    for (const float level : {0.0f, 0.3f, 0.7f}) {
        const Color color(3, level);
        EXPECT_THAT(convert(cmyk(), convert(rgb(), color, cmyk()), rgb()), is_near(color, 0.02f));
    }
}

TEST_F(BuiltinEngineTest, BgrIsRgbSwappedWhateverFollowsTheColorants)
{
    const auto gold = spots({"Gold"});
    // The cast gives both entries of the list the same type, without which the loop's element type
    // cannot be deduced.
    for (kx_separations *seps : {static_cast<kx_separations *>(nullptr), gold.get()}) {
        for (const int alpha : {0, 1}) {
            // A pixel takes 4, 5 or 6 samples, depending on the spot and the alpha, and 600
            // divides by each of them: 150, 120 or 100 whole pixels. Another length would have to
            // keep that property.
            const auto inks = pixmap_of(cmyk(), noise(600), alpha, 1, seps);
            const auto swapped = pixmap_of(bgr(), convert(inks, bgr()), alpha, 1, seps);
            EXPECT_EQ(convert(swapped, rgb()), convert(inks, rgb()));
            // Gray weighs the three colorants differently, so a swap that was overlooked on the
            // way from BGR would show here.
            EXPECT_EQ(convert(swapped, gray()),
                      convert(pixmap_of(rgb(), convert(inks, rgb()), alpha, 1, seps), gray()));
        }
    }
}

TEST_F(BuiltinEngineTest, AlphaSurvivesWithAndWithoutSpots)
{
    // Samples lie in the order inks, spots, alpha, so these are two pixels of 4 + 1 + 1. The first
    // has no ink, 7 of Gold and alpha 128: white premultiplied by 128 is 128, and the spot passes
    // through. The second is clear and must stay all zeros, although no ink means white.
    const auto src = pixmap_of(cmyk(), {0, 0, 0, 0, 7, 128, 0, 0, 0, 0, 0, 0}, 1, 1, spots({"Gold"}).get());
    EXPECT_THAT(convert(src, rgb()), ElementsAre(128, 128, 128, 7, 128, 0, 0, 0, 0, 0));

    // Filled with nines so that a sample the copy leaves alone can be told from one it writes.
    // This pixmap has no place for the spot, and the copy is expected to leave the 7 out.
    const auto dst = pixmap_of(rgb(), Samples(8, 9), 1);
    kx_copy_pixmap_rect(ctx, dst.get(), src.get(), kx_infinite_irect, nullptr);
    EXPECT_THAT(samples_of(*dst), ElementsAre(128, 128, 128, 128, 0, 0, 0, 0));
    // The converter called directly does not reconcile layouts as the copy above does: it refuses
    // a source with one spot and a destination with none. The numbers in the message are
    // colorants, spots and alpha.
    EXPECT_EQ(error_of([&] {
                  kx_lookup_pixmap_converter(ctx, rgb(), cmyk())(ctx, dst.get(), src.get(), nullptr, nullptr, nullptr,
                                                                 1);
              }),
              "Mismatching color setup in cmm pixmap transformation: src: 4 vs 4+1+1, dst: 3 vs 3+0+1");
}

TEST_F(BuiltinEngineTest, SpacesWithABaseConvertThroughIt)
{
    const auto gold = orange_inks({"Gold"});
    EXPECT_EQ(convert(gold.get(), {1}, rgb()), convert(cmyk(), {0, 0.5f, 1, 0}, rgb()));
    // Full tint of this space is {0, 0.5, 1, 0} in its CMYK base. As samples that is {0, 127, 255,
    // 0}, since 127.5 is cut down to 127; with 128 the comparison could be off by a level.
    const Samples solid = convert(pixmap_of(cmyk(), {0, 127, 255, 0}), gray());
    // The result must not depend on the number of pixels, so a single pixel and a long run are
    // held to the same sample.
    for (const size_t pixels : {1, 2000})
        EXPECT_EQ(convert(pixmap_of(gold.get(), Samples(pixels, 255)), gray()), Samples(pixels, solid[0]));
    EXPECT_THAT(convert(indexed_space(lab(), {255, 128, 128}).get(), {0}, rgb()), is_near(Color(3, 1), 0.02f));
}

TEST_F(BuiltinEngineTest, ManyColorsConvertAsEachWouldAlone)
{
    // Repeats and zeros after other colours meet the engine's memory of the pixel before.
    const Color inputs{0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0.25f, 0.5f, 0.75f, 1, 0, 0, 0, 0, 0.1f, 0.9f, 0.3f, 0.6f};
    // Every colour takes four places in `inputs`, also for the spaces with three components, which
    // leave the fourth unread. That makes five colours out of twenty numbers.
    for (kx_colorspace *ss : {cmyk(), rgb(), lab()}) {
        for (kx_colorspace *ds : {rgb(), cmyk()}) {
            kx_color_converter converter;
            kx_find_color_converter(ctx, &converter, nullptr, ds, ss, nullptr);
            const Defer drop{[&] { kx_drop_color_converter(ctx, &converter); }};
            const size_t stride = 5; // Wider than any colour, as in a table of colours with their alpha.
            const size_t count = inputs.size() / 4;
            // Both tables start as zeros and are compared whole. The places after each colour, two
            // for RGB and one for CMYK, must therefore be left alone by the conversion of many
            // just as by the conversion of one.
            Color expected(count * stride);
            Color result(count * stride);
            for (size_t i = 0; i < count; ++i)
                converter.convert(ctx, &converter, expected.data() + i * stride, inputs.data() + i * 4);
            convert_colors(ctx, converter, result.data(), stride, inputs.data(), 4, count);
            EXPECT_EQ(result, expected) << ss->name << " to " << ds->name;
        }
    }
}

TEST_F(BuiltinEngineTest, SingleColoursNeedNoTableAndStayWithinALevelOfPixmaps)
{
    // A table of samples from CMYK to RGB is one block of 17^4 nodes of three 16-bit samples. From RGB to CMYK the
    // table is small, and an exact evaluation would differ from it by far more than a level: it stays.
    constexpr size_t smaller_than_a_table = 17 * 17 * 17 * 17 * 3 * 2 - 1;
    // The grid has 5 * 3 * 3 * 4 = 180 inks. It includes the ends of each range and values between
    // them, where a table has to interpolate.
    Samples inks;
    for (const int c : {0, 64, 128, 191, 255})
        for (const int m : {0, 96, 255})
            for (const int y : {0, 160, 255})
                for (const int k : {0, 32, 128, 255})
                    inks.insert(inks.end(), {c, m, y, k});
    const struct {
        kx_colorspace *ss;
        kx_colorspace *ds;
        Samples colors;
        size_t largest_block;
    } cases[] = {
        {cmyk(), rgb(), inks, smaller_than_a_table},
        {cmyk(), gray(), inks, smaller_than_a_table},
        {rgb(), cmyk(), noise(3 * 300), size_t{1} << 30},
    };
    for (const auto &c : cases) {
        for (const kx_rendering_intent intent : {KX_INTENT_PERCEPTUAL, KX_INTENT_RELATIVE_COLORIMETRIC,
                                                 KX_INTENT_SATURATION, KX_INTENT_ABSOLUTE_COLORIMETRIC}) {
            SCOPED_TRACE(std::string(c.ss->name) + " to " + c.ds->name + ", intent " + std::to_string(intent));
            const kx_color_params params{.ri = static_cast<uint8_t>(intent)};
            const int n = c.ss->n;
            // The pixmap conversion of an earlier round may have left a link with its table in the
            // store. Found there, it would serve the single colours without an allocation, and the
            // limit would prove nothing.
            kx_empty_store(ctx);
            allocator.limit_block_size(c.largest_block);
            Samples singles;
            // The error is caught and kept rather than checked at once, so that the limit is
            // lifted first. ASSERT_EQ leaves the test on failure, and the allocator would
            // otherwise stay limited.
            const std::string error = error_of([&] {
                for (size_t i = 0; i < c.colors.size(); i += n) {
                    Color color(n);
                    std::transform(&c.colors[i], &c.colors[i] + n, color.begin(), unit_from_sample);
                    for (const float value : convert(c.ss, color, c.ds, &params))
                        singles.push_back(sample_from_unit(value));
                }
            });
            allocator.limit_block_size(size_t{1} << 30);
            ASSERT_EQ(error, "");

            const auto pix = pixmap_of(c.ss, c.colors);
            // Converted with the limit lifted, so here a table may be built. The last argument
            // keeps no alpha, which gives as many samples as `singles` has.
            const Samples tabled =
                samples_of(*own(kx_convert_pixmap(ctx, pix.get(), c.ds, nullptr, nullptr, &params, 0)));
            ASSERT_EQ(singles.size(), tabled.size());
            for (size_t i = 0; i < singles.size(); ++i)
                EXPECT_LE(std::abs(singles[i] - tabled[i]), 1) << "sample " << i;
        }
    }
}

TEST_F(BuiltinEngineTest, ConvertingInPlaceGivesTheBytesOfACopy)
{
    const auto calibrated = calibrated_rgb();
    for (const int alpha : {0, 1}) {
        Samples source = noise(4 * (3 + alpha) * 50);
        // Premultiplied colours lie at or below their alpha.
        for (size_t at = 3; alpha && at < source.size(); at += 4)
            source[at] = std::max({source[at], source[at - 1], source[at - 2], source[at - 3]});
        const auto pix = pixmap_of(calibrated.get(), source, alpha, 4);
        // Taken before the conversion in place, which overwrites the samples it starts from. The
        // check that follows makes sure that the two differ, so that doing nothing cannot pass for
        // success.
        const Samples expected = convert(pix, rgb());
        ASSERT_NE(expected, source);

        // While something else holds the pixmap, it stays as it is.
        Ref held = share(ctx, pix.get());
        EXPECT_FALSE(convert_pixmap_in_place(ctx, *pix, rgb(), nullptr, nullptr, nullptr));
        // The extra reference has to go before the next attempt, which succeeds only for a pixmap
        // that nothing else holds.
        held.reset();
        EXPECT_EQ(samples_of(*pix), source);

        EXPECT_TRUE(convert_pixmap_in_place(ctx, *pix, rgb(), nullptr, nullptr, nullptr));
        EXPECT_EQ(pix->colorspace, rgb());
        EXPECT_EQ(samples_of(*pix), expected);
    }

    // Loops that are not the engine's are left to make their copy.
    const auto pix = pixmap_of(rgb(), {1, 2, 3});
    EXPECT_FALSE(convert_pixmap_in_place(ctx, *pix, bgr(), nullptr, nullptr, nullptr));
    EXPECT_THAT(samples_of(*pix), ElementsAre(1, 2, 3));
}

TEST_F(BuiltinEngineTest, ConvertingOnlyDrawnPixelsGivesTheBytesOfAWholeConversion)
{
    const auto calibrated = calibrated_rgb();
    constexpr int w = 40;
    constexpr int h = 12;
    // Clear rows above, between and below; spans of premultiplied colour; a pixel of alpha alone; a whole row.
    const auto layer = [&](kx_colorspace *cs) {
        const int n = cs->n + 1;
        // Starts as zeros, which is a clear layer; `draw` then fills spans of one row, from x0 up
        // to but not including x1.
        Samples samples(static_cast<size_t>(w * h * n));
        const Samples colors = noise(samples.size());
        const auto draw = [&](int y, int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                const size_t at = static_cast<size_t>((y * w + x) * n);
                // An alpha of at least 1 keeps a drawn pixel from being clear. Colours are scaled
                // by it to stay premultiplied: 200 at alpha 128 becomes 200 * 128 / 255 = 100.
                const int alpha = std::max(colors[at + n - 1], 1);
                for (int k = 0; k < n - 1; ++k)
                    samples[at + k] = colors[at + k] * alpha / 255;
                samples[at + n - 1] = alpha;
            }
        };
        draw(2, 5, 9);
        draw(3, 30, 33);
        draw(4, 0, w);
        draw(7, 12, 13);
        // All colorants are zero here, yet the pixel counts as drawn. In CMYK it is paper white at
        // alpha 128 and becomes 128, 128, 128 in RGB, so a converter must judge by alpha and not
        // by the colorants.
        samples[static_cast<size_t>((9 * w + 20) * n + n - 1)] = 128;
        return pixmap_of(cs, samples, 1, h);
    };
    const auto whole_rows = [&](int) { return std::pair{0, w}; };
    for (kx_colorspace *ss : {calibrated.get(), cmyk(), gray(), rgb()}) {
        for (kx_colorspace *ds : {rgb(), cmyk()}) {
            if (ss == ds)
                continue;
            SCOPED_TRACE(std::string(ss->name) + " to " + ds->name);
            const auto pix = layer(ss);
            const Samples expected = convert(pix, ds);
            EXPECT_EQ(samples_of(*own(convert_drawn_pixels(ctx, *pix, ds, nullptr))), expected);
            // Comes last because it overwrites `pix`. A refusal is accepted only where the numbers
            // of colorants differ, as from gray to RGB; from the calibrated space to RGB, three to
            // three, it has to succeed.
            if (convert_drawn_pixels_in_place(ctx, *pix, ds, nullptr, whole_rows))
                EXPECT_EQ(samples_of(*pix), expected);
            else
                EXPECT_NE(ss->n, ds->n);
        }
    }

    // Outside the columns given nothing is read or written.
    const auto pix = layer(calibrated.get());
    const Samples expected = convert(pix, rgb());
    // Gives the columns of a row that may be touched, the end excluded: 10 to 19 in row 4,
    // everything elsewhere.
    const auto within = [&](int y) { return y == 4 ? std::pair{10, 20} : std::pair{0, w}; };
    // The marks are set after `expected` was computed, so the whole conversion has not seen them.
    // Row 4 is drawn over its full width, which means that only the given columns can keep the
    // converter away from them.
    for (int x = 0; x < w; ++x)
        if (x < 10 || x >= 20)
            std::fill_n(pixel_at(*pix, x, 4), 4, 0xAB);
    ASSERT_TRUE(convert_drawn_pixels_in_place(ctx, *pix, rgb(), nullptr, within));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool outside = y == 4 && (x < 10 || x >= 20);
            const uint8_t *pixel = pixel_at(*pix, x, y);
            const auto wanted = expected.begin() + (y * w + x) * 4;
            EXPECT_TRUE(outside ? std::all_of(pixel, pixel + 4, [](int s) { return s == 0xAB; })
                                : std::equal(pixel, pixel + 4, wanted))
                << x << ", " << y;
        }
    }
}

TEST_F(BuiltinEngineTest, DefaultSpacesStandInForDeviceSpaces)
{
    const auto defaults = own(kx_new_default_colorspaces(ctx));
    // Device gray is now read as linear light: 128 / 255 is 0.502, which sRGB encodes as 0.737, or
    // 188 of 255. Without the defaults the answer would be 128.
    kx_set_default_gray(ctx, defaults.get(), linear_gray().get());
    const auto pix =
        own(kx_convert_pixmap(ctx, pixmap_of(gray(), {128}).get(), rgb(), nullptr, defaults.get(), nullptr, 0));
    EXPECT_THAT(samples_of(*pix), is_near(Samples(3, 188), 1));
}

TEST_F(BuiltinEngineTest, ProofShowsWhatThePressWouldPrint)
{
    const Color green{0, 1, 0};
    const Color printed = convert(cmyk(), convert(rgb(), green, cmyk()), rgb());
    EXPECT_THAT(convert(rgb(), green, rgb(), nullptr, cmyk()), is_near(printed, 0.03f));
    // Shows that the proof had something to change: plain RGB to RGB would keep green at 1, more
    // than 0.2 above what the press gives, and could not pass the comparison before.
    EXPECT_LT(printed[1], 0.8f);
}

TEST_F(BuiltinEngineTest, ThreadsShareACalibratedSpace)
{
    const auto cs = linear_gray();
    std::vector<Thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The clone is made in the capture, on the thread that owns `ctx`, before the new thread
        // runs. Each thread then uses and drops only its own clone, while all of them read the one
        // space.
        threads.emplace_back([&, clone = kx_clone_context(ctx)] {
            const float half = 0.5f;
            Color result(3);
            kx_convert_color(clone, nullptr, nullptr, kx_device_rgb(clone), result.data(), cs.get(), &half);
            EXPECT_THAT(result, is_near(Color(3, 0.7354f), 0.002f));
            kx_drop_context(clone);
        });
    }
}

// Takes the context as an argument and touches nothing of the fixture, so that threads can run it
// on their clones. The 1000 samples are 250 pixels of four inks without alpha.
Samples cmyk_noise_in_rgb(kx_context *ctx)
{
    const Ref<kx_pixmap> pix{ctx, kx_new_pixmap(ctx, kx_device_cmyk(ctx), 250, 1, nullptr, 0)};
    std::ranges::copy(noise(1000), pix->samples);
    return samples_of(*Ref{ctx, kx_convert_pixmap(ctx, pix.get(), kx_device_rgb(ctx), nullptr, nullptr, nullptr, 1)});
}

TEST_F(BuiltinEngineTest, ThreadsThatWaitForALinkHelpMakeItAndConvertAsOneThreadAlone)
{
    // By one thread, in a context of its own, whose store has no link yet.
    kx_context *other = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    const Samples alone = cmyk_noise_in_rgb(other);
    kx_drop_context(other);

    // Sized before the threads start, since each one writes through a reference to its own element
    // and a vector that grew would move them. The inner block ends the threads' lifetime before
    // the results are read.
    std::vector<Samples> results(6);
    {
        std::vector<Thread> threads;
        for (Samples &result : results) {
            threads.emplace_back([&result, clone = kx_clone_context(ctx)] {
                result = cmyk_noise_in_rgb(clone);
                kx_drop_context(clone);
            });
        }
    }
    EXPECT_THAT(results, testing::Each(alone));
}

TEST_F(BuiltinEngineTest, BrokenProfileGivesAWarningAndNoSpace)
{
    const auto open = [&] {
        EXPECT_EQ(kx_new_icc_colorspace(ctx, "bad", 0, buffer_of(std::string(200, 'x')).get()), nullptr);
    };
    EXPECT_THAT(messages_of(open), HasSubstr("cms error: "));
}

TEST_F(BuiltinEngineTest, SurvivesRunningOutOfMemory)
{
    // Made outside the callback, so that the refused allocations fall on the conversion alone. It
    // is one pixel, gray 10 at alpha 20.
    const auto pix = pixmap_of(gray(), {10, 20}, 1);
    fail_each_allocation([&] { convert(pix, lab()); });
}

TEST_F(BuiltinEngineTest, MemoryRunningOutWhileALinkIsMadeFailsTheConversionAndKeepsNoLink)
{
    // The link from a calibrated space is resampled into a table, and its black point is compensated for.
    constexpr float white[] = {0.9505f, 1, 1.089f}, black[3] = {}, gamma[] = {1.8f, 2.2f, 2.4f};
    constexpr float primaries[] = {0.41f, 0.21f, 0.02f, 0.36f, 0.72f, 0.12f, 0.18f, 0.07f, 0.95f};
    const auto calibrated = own(kx_new_cal_colorspace(ctx, "CalRGB", white, black, gamma, primaries));
    constexpr kx_color_params compensated{.ri = KX_INTENT_RELATIVE_COLORIMETRIC, .bp = 1};
    const auto pix = pixmap_of(calibrated.get(), noise(3 * 240));
    const auto converted = [&] {
        return samples_of(*own(kx_convert_pixmap(ctx, pix.get(), rgb(), nullptr, nullptr, &compensated, 0)));
    };
    // With an empty store the count covers the making of the link too. The number of requests then
    // bounds the loop, which refuses each of them in turn.
    kx_empty_store(ctx);
    const size_t before = allocator.requests();
    const Samples wanted = converted();
    const size_t requests = allocator.requests() - before;
    for (size_t refused = 0; refused < requests; ++refused) {
        kx_empty_store(ctx);
        Samples got;
        std::string error;
        allocator.refuse_one_after(refused);
        messages_of([&] { error = error_of([&] { got = converted(); }); });
        allocator.stop_failing();
        // Some refusals may be absorbed without an error. That is allowed as long as the samples
        // are the same as with enough memory.
        if (error.empty()) {
            EXPECT_EQ(got, wanted) << "refusing request " << refused;
            continue;
        }
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_MEMORY) << "refusing request " << refused << ": " << error;
        // The store is deliberately not emptied before this conversion: a half-made link left in
        // it would be found again and give other samples.
        EXPECT_EQ(converted(), wanted) << "a link made while request " << refused << " was refused is kept";
    }
}

TEST_F(BuiltinEngineTest, AFileCopyOfADeviceProfileIsKnownAsThatProfile)
{
    // Links are found by the digests of their profiles, so an embedded copy of a device space's profile shares the
    // device space's links, and converting between the two is a copy.
    for (kx_colorspace *device : {gray(), rgb(), cmyk(), lab()}) {
        SCOPED_TRACE(device->name);
        kx_buffer *bytes = kx_icc_data_from_icc_colorspace(ctx, device);
        ASSERT_NE(bytes, nullptr);
        // The same bytes in a buffer of their own, so the match cannot come from comparing
        // addresses.
        const auto copy = own(kx_new_buffer_with_copy(ctx, bytes->data, bytes->len));
        const auto embedded = own(kx_new_icc_colorspace(ctx, nullptr, 0, copy.get()));
        ASSERT_TRUE(embedded);
        EXPECT_TRUE(std::ranges::equal(icc_profile_of(embedded.get())->digest, icc_profile_of(device)->digest));
    }
}

} // namespace
} // namespace kx::test
