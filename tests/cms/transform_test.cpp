// Pixel formats, extra channels, and the optimised paths against the exact one.
#include <numeric>

#include "cms/optimise/optimise.h"
#include "cms/profile/built_in.h"
#include "fixture.h"

namespace kx::cms::test {
namespace {

// Lays the values out as raw bytes in memory order, so that pixel buffers of any sample type can
// be handed to a transform and compared byte for byte.
template <class Sample>
Data samples(std::initializer_list<Sample> values)
{
    const Bytes bytes = as_bytes(values.begin(), values.size() * sizeof(Sample));
    return {bytes.begin(), bytes.end()};
}

// These point to instantiated functions, so the sample type is fixed and a bare brace list
// converts to it: words({257}) gives two bytes, doubles({1}) gives eight.
constexpr auto words = samples<Word>;
constexpr auto floats = samples<float>;
constexpr auto doubles = samples<double>;

class TransformTest : public EngineTest {
protected:
    // Links no profiles, so the result shows the unpacking and packing alone. A pair of formats
    // that cannot be served gives an empty Transform.
    Transform reformatter(const PixelFormat &input, const PixelFormat &output, cmsTransformFlags flags = 0)
    {
        return cmsBuildTransform(ctx, {}, input, output, CMS_FLAG_NULL_TRANSFORM | flags);
    }

    /// The colours of some pixels as doubles.
    Values colours(const PixelFormat &format, const Data &pixels)
    {
        // Eight bytes arrive for each value. They are copied with memcpy, because reading doubles
        // through a pointer into a byte buffer would break the aliasing rules.
        const Data bytes = run_bytes(reformatter(format, unit_doubles(format.channels)), pixels);
        Values values(bytes.size() / sizeof(double));
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }
};

TEST_F(TransformTest, FormatsHoldTheirChannelsWhereTheirWordsSay)
{
    // Filler for extra channels. The way back from plain expects it in the result although plain
    // has no extras to supply it, so it marks bytes that packing leaves untouched.
    constexpr uint8_t x = 0xEE;
    constexpr Word xx = 0xEEEE;
    // A byte n widens to the word n * 257: 1 becomes 0x0101 = 257 and 3 becomes 771.
    const Data triple = words({257, 514, 771}), quad = words({257, 514, 771, 1028});
    // Each row pairs pixels in a format with the same colours as plain words. Inverted bytes count
    // down from 255, so 254 stands for 1 and gives 257. Planar buffers hold whole planes: {x, x,
    // 1, 3, 2, 4} is two pixels, extras first, then 1 and 3, then 2 and 4, and reads as 1, 2, 3,
    // 4. The space matters too: a version 2 Lab word 0xFF00 grows by 257/256 to 0xFFFF, 20 percent
    // of ink gives 0.2 * 65535 = 13107, and an XYZ of 1.0 gives 32768.
    const struct {
        cmsFormatWord format;
        Data pixels;
        Data values;
    } cases[] = {
        {0x00080019, {1, 2, 3, x}, triple},
        {0x00080819, {x, 1, 2, 3}, triple},
        {0x00080099, {x, 3, 2, 1}, triple},
        {0x00100899, {3, 2, 1, x, x}, triple},
        {0x00000421, {254, 253, 252, 251}, quad},
        {0x00000821, {4, 1, 2, 3}, quad},
        {0x000008A1, {3, 2, 1, 4}, quad},
        {0x0000011A, words({0x3412, 1, 0xFF00}), words({0x1234, 0x100, 0xFF})},
        {0x0008041A, words({0, 1, 2, xx}), words({65535, 65534, 65533})},
        {0x00080A11, {x, x, 1, 3, 2, 4}, quad},
        {0x00080292, words({xx, xx, 514, 1028, 257, 771}), quad},
        {0x0001E01A, words({0xFF00, 0x8000, 0}), words({0xFFFF, 0x8080, 0})},
        {0x00046024, floats({0, 100, 20, 40}), words({0, 65535, 13107, 26214})},
        {0x00044418, doubles({1, 0, 1}), words({0, 65535, 0})},
        {0x00040212, words({0, 0x3C00, 0x3C00, 0x3C00}), words({0, 65535, 65535, 65535})},
        {0x0004A018, doubles({100, 0, -128}), words({65535, 32896, 0})},
        {0x0004921C, floats({1, 0, 0.5f, 1, 0.25f, 0}), words({32768, 16384, 8192, 0, 32768, 0})},
    };
    for (const auto &c : cases) {
        const PixelFormat format = PixelFormat::from_word(c.format);
        // Chunky words with no extras, and with as many channels as the format under test, so
        // neither direction adds or loses a channel.
        const PixelFormat plain{.bytes = 2, .channels = format.channels};
        // The way back to a word must lose no bit, otherwise a format could pass the conversions
        // below while part of its word is ignored.
        EXPECT_EQ(format.word(), c.format);
        EXPECT_EQ(run_bytes(reformatter(format, plain), c.pixels), c.values) << std::hex << c.format;
        EXPECT_EQ(run_bytes(reformatter(plain, format), c.values), c.pixels) << std::hex << c.format;
    }
    // A single channel is spread over all three outputs.
    EXPECT_THAT(run_bytes(reformatter({.bytes = 1, .channels = 1}, {.bytes = 1, .channels = 3}), {9}),
                ElementsAre(9, 9, 9));
}

TEST_F(TransformTest, FloatFormatsKeepTheirUnitsAndRange)
{
    // Each row is 0.25, 0.5 and 1.5 in the units of its format. Percentages divide by 100. For
    // Lab, a = -0.5 is (-0.5 + 128) / 255 = 0.5 and b = 254.5 is 382.5 / 255 = 1.5. The half
    // floats stand in reverse order, with 1.5 (0x3E00) first. The third value lies above 1, so
    // clipping on either side would be noticed.
    const std::pair<cmsFormatWord, Data> cases[] = {
        {0x0004601C, floats({25, 50, 150})},
        {0x0004A01C, floats({25, -0.5f, 254.5f})},
        {0x00049018, doubles({0.25 * xyz_full_scale, 0.5 * xyz_full_scale, 1.5 * xyz_full_scale})},
        {0x0004009A, words({0x3E00, 0x3800, 0x3400})},
    };
    for (const auto &[word, pixel] : cases) {
        // The three values are exact in binary, even as half floats, so the bytes are compared
        // without a tolerance.
        EXPECT_EQ(run_bytes(reformatter(PixelFormat::from_word(word), unit_doubles(3)), pixel),
                  doubles({0.25, 0.5, 1.5}));
        EXPECT_EQ(run_bytes(reformatter(unit_doubles(3), PixelFormat::from_word(word)), doubles({0.25, 0.5, 1.5})),
                  pixel);
    }
    // This inverted float layout cannot be paired with doubles, and the build yields nothing,
    // whereas the inverted doubles in the test above do convert to and from words.
    EXPECT_FALSE(reformatter({.bytes = 4, .channels = 3, .inverted = true, .floating = true}, unit_doubles(3)));
}

TEST_F(TransformTest, ExtrasAreCopiedBetweenLayoutsAndWidths)
{
    // Extras are rescaled like samples when the widths differ: byte 0x80 becomes word 0x8080,
    // float 0.5 becomes 127.5 rounded to 128, and a NaN becomes 0. Reversing {1, 2, 3, 8, 9} turns
    // the whole pixel round to {9, 8, 3, 2, 1}, unless the extras change ends as well, which
    // leaves {3, 2, 1, 8, 9}. In the last row the counts differ, two against one, so nothing is
    // copied and the output keeps its 0xEE.
    const struct {
        cmsFormatWord from, to;
        Data in, out;
    } cases[] = {
        {0x00080819, 0x00080019, {9, 1, 2, 3}, {1, 2, 3, 9}},
        {0x00100019, 0x00100899, {1, 2, 3, 8, 9}, {3, 2, 1, 8, 9}},
        {0x00100019, 0x00100099, {1, 2, 3, 8, 9}, {9, 8, 3, 2, 1}},
        {0x00080009, 0x0008020A, {1, 0x80, 2, 0xFF}, words({257, 514, 0x8080, 0xFFFF})},
        {0x000C000C, 0x00080009, floats({0, 0.5f, 0, std::numeric_limits<float>::quiet_NaN()}), {0, 128, 0, 0}},
        {0x000C000A, 0x000C0008, words({0, 0x3800}), doubles({0, 0.5})},
        {0x0008000A, 0x000C000A, words({0, 0xFFFF}), words({0, 0x3C00})},
        {0x00100009, 0x00080009, {1, 8, 9}, {1, 0xEE}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            run_bytes(reformatter(PixelFormat::from_word(c.from), PixelFormat::from_word(c.to), CMS_FLAG_COPY_EXTRAS),
                      c.in),
            c.out)
            << std::hex << c.from << " to " << c.to;
}

TEST_F(TransformTest, AnIdentityCopiesUnlessTheEncodingDiffers)
{
    const Profile lab = cmsNewLabIdentityV2(ctx);
    constexpr PixelFormat v4{.bytes = 2, .channels = 3, .space = cmsSpaceCode::lab};
    constexpr PixelFormat v2{.bytes = 2, .channels = 3, .space = cmsSpaceCode::lab_v2};
    // With equal formats the bytes must come back unchanged. The comparison needs noise to give
    // the same bytes for the same size at each call.
    EXPECT_EQ(run_bytes(link(lab, v2, lab, v2), noise(60)), noise(60));
    // The profiles still cancel out, but the two Lab encodings differ, so a plain copy would be
    // wrong: 0x8000 has to become 0x8080.
    EXPECT_EQ(run_bytes(link(lab, v2, lab, v4), words({0xFF00, 0x8000, 0})), words({0xFFFF, 0x8080, 0}));

    const Profile display = srgb().make_profile(ctx, 4.3);
    // 400 bytes are 100 pixels of four. The extra byte must come through as well, although the
    // link is given no flag to copy extras.
    constexpr PixelFormat rgba{.bytes = 1, .channels = 3, .extras = 1};
    EXPECT_EQ(run_bytes(link(display, rgba, display, rgba), noise(400)), noise(400));

    // Without formats there is no way to read or write pixels, so running it over null buffers
    // must touch no memory, even for five pixels. Asking a null transform for its format gives 0.
    const Transform formatless = link(display, {}, display, {});
    cmsRunTransform(ctx, formatless.get(), nullptr, nullptr, 5);
    EXPECT_EQ(cmsTransformInputFormat(ctx, nullptr), 0u);
}

TEST_F(TransformTest, SimplifyingDropsWhatCancelsAndMergesMatrices)
{
    const auto scale = [&](double by) { return cmsNewMatrixStage(ctx, 3, 3, diagonal({by, 1, 1})); };
    // Everything cancels from the inside out. The identity goes, then 4 * 0.25 leaves a unit
    // matrix, which brings the Lab and XYZ conversions together, and their removal does the same
    // for the version 2 and 4 pair. One pass over neighbours is not enough; the search has to go
    // on until nothing changes.
    const auto nothing =
        pipeline_of(ctx, cmsNewLabV2ToV4Stage(ctx), cmsNewLabToXyzStage(ctx), scale(4), cmsNewIdentityStage(ctx, 3),
                    scale(0.25), cmsNewXyzToLabStage(ctx), cmsNewLabV4ToV2Stage(ctx));
    cmsSimplifyPipeline(ctx, *nothing);
    EXPECT_TRUE(nothing->empty());

    // Two of the three matrices become one, and order matters. (1, 10, 100) is scaled to (2, 10,
    // 100), swapped to (10, 2, 100) and shifted to (11, 3, 101). Merged the wrong way round, the
    // doubling would fall on the 10 and give 21 and 2.
    const auto merged = pipeline_of(ctx, scale(2), cmsNewMatrixStage(ctx, 3, 3, cmsMat3{0, 1, 0, 1, 0, 0, 0, 0, 1}),
                                    cmsNewMatrixStage(ctx, 3, 3, cmsMat3Identity, Vec3{1, 1, 1}));
    cmsSimplifyPipeline(ctx, *merged);
    EXPECT_EQ(merged->stages().size(), 2u);
    EXPECT_THAT(evaluate(*merged, {1, 10, 100}), ElementsAre(11, 3, 101));
}

TEST_F(TransformTest, TheShaperMatrixPathHonoursOffsetsAndSurvivesExtremes)
{
    // Puts the two stages between gamma 1 curves, which change nothing, and offers the result to
    // cmsOptShaperMatrix. The output stays all zero when the optimiser declines, so zeros in all
    // three places stand for a refusal.
    const auto optimise = [&](Owner<cmsStageRecord> first, Owner<cmsStageRecord> second) {
        const auto curves = [&] { return cmsNewCurveStage(ctx, 3, [&](uint32_t) { return new_gamma_curve(ctx, 1); }); };
        constexpr PixelFormat bytes{.bytes = 1, .channels = 3};
        Conversion conversion{pipeline_of(ctx, curves(), std::move(first), std::move(second), curves()), 0, bytes,
                              bytes};
        std::array<Word, 3> out{};
        if (cmsOptShaperMatrix(ctx, conversion))
            conversion.pipeline->evaluate(ctx, std::array<Word, 3>{0x3333, 0x3333, 0x3333}.data(), out.data());
        return out;
    };
    // The input 0x3333 is 0.2. The first channel gives 0.2 + 0.4 = 0.6, or 0x9999. The other two
    // reach 2e19 and -2e19, which have to clip to 0xFFFF and 0 instead of wrapping round in
    // integer arithmetic.
    EXPECT_THAT(optimise(cmsNewMatrixStage(ctx, 3, 3, diagonal({1, 1e20, -1e20})),
                         cmsNewMatrixStage(ctx, 3, 3, cmsMat3Identity, Vec3{0.4})),
                ElementsAre(0x9999, 0xFFFF, 0));
    // The chain narrows to one channel and widens again. It would give 0.2 * 3 = 0.6 in each
    // channel if it were taken, so the zeros show that the path turns it down.
    EXPECT_THAT(optimise(cmsNewMatrixStage(ctx, 3, 1, Vec3{1, 1, 1}), cmsNewMatrixStage(ctx, 1, 3, Vec3{1, 1, 1})),
                ElementsAre(0, 0, 0));
}

// One link that the tests below build, with the largest mean error its optimised form may show.
// The flags are joined to those that each test sets itself.
struct Route {
    Device from, to;
    cmsTransformFlags flags;
    double mean_error; ///< In levels of a byte.
};

// Two tests walk this list, so a new entry is checked for accuracy and for every byte layout. The
// bounds apply to a low resolution grid.
std::vector<Route> routes()
{
    constexpr cmsTransformFlags keep_curves = CMS_FLAG_KEEP_INPUT_CURVES | CMS_FLAG_KEEP_OUTPUT_CURVES;
    return {{srgb(), wide_rgb(), 0, 0.15}, {srgb(), wide_rgb(), keep_curves, 0.15},
            {srgb(), gray(), 0, 0.2},      {srgb(), press(), 0, 0.7},
            {gray(), srgb(), 0, 0.2},      {gray(), press(), 0, 0.2},
            {press(), wide_rgb(), 0, 0.2}, {press(), gray(), keep_curves, 0.3},
            {press(), press(), 0, 0.6}};
}

// Keeps the sample size, order and extras of the layout but takes the channels and space from the
// device. A layout of one byte and one extra thus has 4-byte pixels for an RGB device.
PixelFormat with_space(PixelFormat layout, const Device &device)
{
    layout.channels = word_format(device.space).channels;
    layout.space = word_format(device.space).space;
    return layout;
}

TEST_F(TransformTest, OptimisedPathsStayWithinTheErrorOfTheirGrid)
{
    for (const Route &route : routes()) {
        const Profile from = route.from.make_profile(ctx, 2.1), to = route.to.make_profile(ctx, 4.3);
        for (const uint32_t bytes : {1, 2}) {
            const PixelFormat input = with_space({.bytes = bytes}, route.from),
                              output = with_space({.bytes = bytes}, route.to);
            const Data pixels = noise(1000 * input.pixel_size());
            const Transform fast = link(from, input, to, output, 1, route.flags | CMS_FLAG_LOW_RESOLUTION);
            const Values found = colours(output, run_bytes(fast, pixels));
            const Values exact = colours(output, run_bytes(link(from, input, to, output, 1, exact_flags), pixels));
            // Sums the differences in byte levels: two values 0.002 apart add 0.51. Both lists
            // come from the same pixels and output format, so they have equal length, which this
            // form of transform_reduce needs.
            const double total = std::transform_reduce(found.begin(), found.end(), exact.begin(), 0.0, std::plus{},
                                                       [](double a, double b) { return 255 * std::abs(a - b); });
            SCOPED_TRACE(testing::Message{} << std::hex << input.word() << " to " << output.word() << ", "
                                            << route.flags);
            // Without an evaluator the fast link would run the exact stages, and the error check
            // below would pass without testing anything.
            EXPECT_NE(fast->pipeline->evaluator(), nullptr);
            EXPECT_LT(total / static_cast<double>(found.size()), route.mean_error);

            // White is full scale for a shaper device and no ink for the others. Filling with 255
            // serves both depths, since two such bytes make 0xFFFF. White must be hit exactly,
            // with no tolerance.
            const auto white = [](const Device &device, const PixelFormat &format) {
                return Data(format.pixel_size(), device.is_shaper ? 255 : 0);
            };
            EXPECT_EQ(run_bytes(fast, white(route.from, input)), white(route.to, output));
        }
    }
}

TEST_F(TransformTest, ATableSampledFromCurvesFirstHoldsTheWordsOfThePipelineAtEveryNode)
{
    const auto gamma = [&](uint32_t channel) { return new_gamma_curve(ctx, 1.8 + 0.3 * channel); };
    // Each row adds up to 1, so white stays white and inputs between 0 and 1 need no clipping.
    constexpr double mix[] = {0.6, 0.3, 0.1, 0.2, 0.7, 0.1, 0.1, 0.2, 0.7};
    const auto curves = [&] { return cmsNewCurveStage(ctx, 3, gamma); };
    const auto matrix = [&] { return cmsNewMatrixStage(ctx, 3, 3, mix); };
    Owner<cmsPipelineRecord> pipelines[] = {pipeline_of(ctx, curves()), pipeline_of(ctx, curves(), matrix()),
                                            pipeline_of(ctx, curves(), matrix(), curves())};
    for (Owner<cmsPipelineRecord> &pipeline : pipelines) {
        // The copy has to be taken before the move, because optimising replaces the stages.
        const auto exact = cmsDupPipeline(ctx, *pipeline);
        PixelFormat format = word_format("RGB "_sig);
        format.bytes = 2;
        // The white fix-up is off, as it may change nodes that are compared here. Nine points a
        // side give 9 * 9 * 9 = 729 nodes of three words.
        Conversion conversion{.pipeline = std::move(pipeline),
                              .input = format,
                              .output = format,
                              .flags = CMS_FLAG_NO_WHITE_FIX_UP | 9 << CMS_FLAG_GRID_POINTS_SHIFT};
        ASSERT_TRUE(cmsOptResampleToClut(ctx, conversion));
        // The table must be the first stage, with no curves split off in front of it.
        auto *clut = conversion.pipeline->stages()[0]->as<cmsClutData>();
        ASSERT_NE(clut, nullptr);
        const Word *node = clut->words.data();
        // The walk has to visit the nodes in the order in which the table stores them, as node
        // just moves on by three words a call. A failed assertion leaves only this lambda and
        // skips that step, so mismatches after the first one mean little.
        cmsWalkGrid16(clut->grid(), [&](const Word *in) {
            std::array<Word, 3> expected;
            evaluate_stages(ctx, exact->stages(), {in, 3}, expected);
            ASSERT_THAT(std::span(node, 3), testing::ElementsAreArray(expected));
            node += 3;
        });
    }
}

TEST_F(TransformTest, CurvesAloneAndRgbTablesGetTheirOwnPaths)
{
    // The number of stages tells which path was chosen, and the colours may be off by one byte
    // level, with a little slack for rounding. The format is taken by value because the loop
    // changes its depth.
    const auto expect_close = [&](const Profile &from, const Profile &to, PixelFormat format, cmsTransformFlags flags,
                                  size_t stages) {
        for (format.bytes = 1; format.bytes <= 2; ++format.bytes) {
            const Data pixels = noise(600);
            const Transform fast = link(from, format, to, format, 1, flags);
            EXPECT_EQ(fast->pipeline->stages().size(), stages);
            EXPECT_THAT(colours(format, run_bytes(fast, pixels)),
                        is_near(colours(format, run_bytes(link(from, format, to, format, 1, exact_flags), pixels)),
                                1.01 / 255));
        }
    };
    const Profile curves = blank_profile(ctx, 4.3, "link"_sig, "CMYK"_sig, "CMYK"_sig);
    const auto gamma = [&](uint32_t channel) { return new_gamma_curve(ctx, 1 + channel / 2.0); };
    // A link profile holds the whole conversion in this tag, hence the empty second profile. The
    // four gammas run from 1 to 2.5, and they must end up as a single stage of curves.
    cmsStoreTag(ctx, *curves, "A2B0"_sig, pipeline_of(ctx, cmsNewCurveStage(ctx, 4, gamma)).get());
    expect_close(curves, {}, word_format("CMYK"_sig), 0, 1);

    const Profile table = blank_profile(ctx, 4.3, "link"_sig, "RGB "_sig, "RGB "_sig);
    // The product of v[0] and v[1] cannot be expressed by curves for each channel, so a table is
    // needed. Black and white map to themselves, and (1, 0, 0) gives (0.8, 0, 0.5).
    const auto mix = [](const Values &v) {
        return Values{v[0] * (0.8 + 0.2 * v[1]), v[1] * (0.5 + 0.5 * v[1]), (v[2] + v[0]) / 2};
    };
    cmsStoreTag(ctx, *table, "A2B0"_sig, tabulate(ctx, 17, 3, 3, mix).get());
    expect_close(table, {}, word_format("RGB "_sig), CMS_FLAG_KEEP_INPUT_CURVES, 2);
}

TEST_F(TransformTest, EveryLayoutGivesTheSameBytesAsTheGeneralLoop)
{
    const PixelFormat layouts[] = {{.bytes = 1},
                                   {.bytes = 1, .reverse = true},
                                   {.bytes = 1, .extras = 1},
                                   {.bytes = 1, .extra_first = true, .extras = 1},
                                   {.bytes = 1, .reverse = true, .extra_first = true, .extras = 2}};
    // A grid of five points is coarse, but both links get the same one, so its error cancels out
    // in the comparison.
    constexpr cmsTransformFlags flags = CMS_FLAG_COPY_EXTRAS | 5 << CMS_FLAG_GRID_POINTS_SHIFT;
    for (const Route &route : routes()) {
        const Profile from = route.from.make_profile(ctx, 2.1), to = route.to.make_profile(ctx, 2.1);
        for (const PixelFormat &layout : layouts) {
            const PixelFormat input = with_space(layout, route.from), output = with_space(layout, route.to);
            // Runs of equal pixels, first of zeros, exercise the caches.
            Data pixels(2 * input.pixel_size());
            // One byte in sixteen or so becomes a run of 3n + 1 equal bytes, for pixels of n
            // bytes. Wherever it starts, it covers at least two whole pixels. It adds 3n bytes to
            // the one it replaces, so the buffer still ends on a pixel boundary.
            for (const uint8_t byte : noise(100 * input.pixel_size()))
                pixels.insert(pixels.end(), byte % 16 == 0 ? 3 * input.pixel_size() + 1 : 1, byte);

            // Only the general loop can invert.
            PixelFormat inverted = output;
            inverted.inverted = true;
            const Data general = run_bytes(link(from, input, to, inverted, 1, flags | route.flags), pixels);
            // Inverting a byte loses nothing, so undoing it gives exactly what the general loop
            // would have written, and the faster loop has to match it byte for byte.
            EXPECT_EQ(run_bytes(link(from, input, to, output, 1, flags | route.flags), pixels),
                      run_bytes(reformatter(inverted, output, CMS_FLAG_COPY_EXTRAS), general))
                << std::hex << input.word() << " to " << output.word();
        }
    }
}

} // namespace
} // namespace kx::cms::test
