// Encodings, white points, interpolation, curves and pipelines.
#include <numeric>

#include "cms/math/white_point.h"
#include "fixture.h"

namespace kx::cms::test {
namespace {

using MathTest = EngineTest;

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

TEST_F(MathTest, WordsRoundAndSaturate)
{
    // The value 0.499995 must give 1 although it is below one half, while 0.49 still gives 0, so
    // the rounding is slightly coarser than exact arithmetic. Values out of range saturate, and a
    // NaN becomes 0.
    const std::pair<double, Word> cases[] = {{-3, 0},       {0.49, 0},        {0.5, 1},         {0.499995, 1},
                                             {1e30, 65535}, {65534.6, 65535}, {not_a_number, 0}};
    for (const auto &[value, word] : cases)
        EXPECT_EQ(cmsRoundToWord(value), word) << value;

    std::array<Word, 3> words;
    // L* of 120 and b* of -200 lie outside the encoding and saturate. An a* of 0 gives (0 + 128) *
    // 257 = 32896.
    cmsLabToWordsV4({120, 0, -200}, words.data());
    EXPECT_THAT(words, ElementsAre(65535, 32896, 0));
    // XYZ words count in steps of 1/32768, so Y = 1 gives 32768 and the white's X of 0.9642 gives
    // 31595.
    cmsXyzToWords(cmsD50, words.data());
    EXPECT_THAT(words, ElementsAre(31595, 32768, 27030));
    // A colour with no luminance is written as black, whatever its X and Z.
    cmsXyzToWords({1, 0, 1}, words.data());
    EXPECT_THAT(words, ElementsAre(0, 0, 0));
}

TEST_F(MathTest, HalvesWidenExactlyAndNarrowByTruncation)
{
    // The loop visits zero and all positive finite halves. 0x7C00 is infinity, so it ends just
    // before that.
    for (uint32_t bits = 0; bits < 0x7C00; ++bits) {
        const int exponent = bits >> 10;
        // The significand has an implied 0x400 unless the exponent field is 0, in which case the
        // number is subnormal and shares the scale of exponent 1. For bits 0x3C00 the exponent is
        // 15, which gives 1024 * 2^-10 = 1.
        const float value =
            std::ldexp(static_cast<float>((bits & 0x3FF) + (exponent ? 0x400 : 0)), std::max(exponent, 1) - 25);
        ASSERT_EQ(static_cast<float>(std::bit_cast<Half>(static_cast<Word>(bits))), value);
        ASSERT_EQ(std::bit_cast<Word>(Half{-value}), bits | 0x8000);
        if (bits > 0) {
            // The float just below a half must fall to the next half towards zero, so 0x3C00 turns
            // into 0x3BFF; rounding to nearest would return 0x3C00. Zero is left out because it
            // has no smaller neighbour.
            ASSERT_EQ(std::bit_cast<Word>(Half{std::nextafter(value, 0.0f)}), bits - 1);
        }
    }
    // The largest finite half is 65504, so 65536 overflows to infinity.
    EXPECT_TRUE(std::isinf(static_cast<float>(Half{65536.0f})));
    EXPECT_TRUE(std::isnan(static_cast<float>(Half{not_a_number})));
}

TEST_F(MathTest, KnowsTheColourSpaces)
{
    // Each row holds a signature, its code and its channel count. 0CLR and MCHG lie just outside
    // the digits 1 to F, and like a zero signature they give code 0 and the default of 3 channels.
    const std::tuple<cmsSpaceSignature, uint32_t, uint32_t> cases[] = {
        {"GRAY"_sig, 3, 1},  {"RGB "_sig, 4, 3},   {"LuvK"_sig, 11, 4}, {"Yxy "_sig, 14, 3}, {"1CLR"_sig, 15, 1},
        {"MCH9"_sig, 23, 9}, {"FCLR"_sig, 29, 15}, {"0CLR"_sig, 0, 3},  {"MCHG"_sig, 0, 3},  {0, 0, 3}};
    for (const auto &[space, code, channels] : cases) {
        EXPECT_EQ(cmsSpaceCodeFromSignature(ctx, space), cmsSpaceCode{code});
        EXPECT_EQ(cmsSpaceChannelCount(ctx, space), channels);
        // The round trip compares codes and not signatures, because several signatures can share a
        // code, as the last three rows share 0.
        EXPECT_EQ(cmsSpaceCodeFromSignature(ctx, cmsSignatureFromSpaceCode(cmsSpaceCode{code})), cmsSpaceCode{code});
    }
}

/// Krystek's approximation of the Planckian locus (Color Res. Appl. 10, 1985), good from 1000 to 15000 K.
cmsxyY black_body(double t)
{
    // The two fractions give the CIE 1960 coordinates u and v, which the return statement turns
    // into x and y with a luminance of 1.
    const double u =
        (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v =
        (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {3 * u / (2 * u - 8 * v + 4), 2 * v / (2 * u - 8 * v + 4), 1};
}

TEST_F(MathTest, TemperaturesAgreeWithThePlanckianLocusAndDaylight)
{
    // Mireds, a million divided by the temperature, spread the error evenly along the locus: 0.6
    // mired is about 2.4 K at 2000 K but 60 K at 10000 K. The steps run from 70 to 595, or about
    // 14300 K down to 1680 K.
    for (double mired = 70; mired < 600; mired += 5)
        EXPECT_NEAR(1e6 / *cmsTemperatureOfWhitePoint(black_body(1e6 / mired)), mired, 0.6);
    for (const double kelvin : {4000, 6504, 7000, 12000, 25000})
        EXPECT_NEAR(1e6 / *cmsTemperatureOfWhitePoint(*cmsWhitePointFromTemp(kelvin)), 1e6 / kelvin, 0.3);
    EXPECT_NEAR(cmsWhitePointFromTemp(6504)->x, 0.3127, 1e-4);
    // Daylight starts at 4000 K, and 3999 K is refused. A black body of 1200 K, at 833 mired, lies
    // beyond what the search for a temperature covers.
    EXPECT_FALSE(cmsWhitePointFromTemp(3999));
    EXPECT_FALSE(cmsTemperatureOfWhitePoint(black_body(1200)));
}

TEST_F(MathTest, BradfordGivesThePublishedMatrixFromD65)
{
    EXPECT_THAT(*cmsBradfordAdaptation({0.95047, 1, 1.08883}, {0.96422, 1, 0.82521}),
                is_near({1.04781, 0.02289, -0.05013, 0.02954, 0.99048, -0.01705, -0.00923, 0.01504, 0.75213}, 1e-5));
    // The determinant is 5e-5, so an inverse exists in theory, but a matrix this close to singular
    // is refused.
    EXPECT_FALSE(cmsMat3Inverse(diagonal({1, 1, 5e-5})));
}

TEST_F(MathTest, IdentityTablesReturnTheirInputBitForBit)
{
    const auto line = cmsNewTabulatedCurve(ctx, std::array<Word, 2>{0, 65535});
    // The counter is wider than a Word, since a Word would wrap to 0 after 65535 and the loop
    // would never end.
    for (uint32_t value = 0; value <= word_max; ++value) {
        const auto word = static_cast<Word>(value);
        Word interpolated = 0;
        line->interpolation.evaluate(ctx, &word, &interpolated);
        ASSERT_EQ(interpolated, word);
        ASSERT_EQ(cmsEvalCurve16(ctx, *line, word), word);
    }

    const auto cube = cmsNewIdentityClutStage(ctx);
    for (const Word word : {0, 0x4000, 0x8000, 0xC000, 0xFFFE, 0xFFFF}) {
        // The three channels differ for nearly every sample, so swapped axes would show: 0x4000
        // gives 0x4000, 0x8000 and 0xBFFF.
        const std::array<Word, 3> in{word, 0x8000, static_cast<Word>(~word)};
        std::array<Word, 3> out;
        cube->as<cmsClutData>()->interpolation.evaluate(ctx, in.data(), out.data());
        EXPECT_EQ(out, in);
    }
}

TEST_F(MathTest, DivisionByShiftsEqualsDivision)
{
    // A quotient that truncates towards zero changes only next to a multiple of 65535, so testing
    // each multiple and its two neighbours covers every change. For example, 65534 gives 0 and
    // 65535 gives 1, while -65534 gives 0 and -65535 gives -1. The loop bounds still fit in 32
    // signed bits.
    for (int64_t multiple = -32768 * 65535; multiple <= 32768 * 65535; multiple += 65535)
        for (const int64_t value : {multiple - 1, multiple, multiple + 1})
            ASSERT_EQ(signed_divide_by_word_max(static_cast<uint32_t>(value)), static_cast<uint32_t>(value / 65535));
}

TEST_F(MathTest, EveryInterpolatorReproducesAnAffineFunction)
{
    // Any correct interpolation, tetrahedral or trilinear, reproduces an affine function, so a
    // single expected value serves all flags. With 8 inputs the sum peaks at 0.05 + 36/40 = 0.95,
    // so it and its complement both fit in a word. The clamp gives inputs outside 0 to 1 the value
    // of the nearest edge.
    const auto affine = [](const auto *in, size_t count) {
        double sum = 0.05;
        for (size_t i = 0; i < count; ++i)
            sum += cmsClampUnit(in[i]) * static_cast<double>(i + 1) / 40;
        return sum;
    };
    // Grid sizes that differ between axes reveal mixed-up strides. All eight axes together make
    // 2880 nodes.
    const std::array<uint32_t, 8> counts{3, 2, 5, 4, 2, 3, 2, 2};
    // 0.9999999f sits just under the last node, where rounding can push the position onto it and a
    // careless lookup would read past the end.
    const std::array<float, 9> edges{0, 1, 0.9999999f, 0.5f, -0.5f, 1.5f, not_a_number, 0.123f, 0.777f};
    std::mt19937 random;
    for (uint32_t inputs = 1; inputs <= 8; ++inputs) {
        for (const uint32_t flags :
             {0u, CMS_INTERP_FLOAT, CMS_INTERP_TRILINEAR, CMS_INTERP_FLOAT | CMS_INTERP_TRILINEAR}) {
            const Grid grid = Grid{counts}.first(inputs);
            const auto clut =
                flags & CMS_INTERP_FLOAT ? cmsNewClutStageFloat(ctx, grid, 2) : cmsNewClutStage16(ctx, grid, 2);
            clut->interpolation.flags = flags;
            // The interpolator has to be chosen again after the flags change, as the stage was
            // built without them.
            cmsSetInterpolator(ctx, clut->interpolation);
            size_t entry = 0;
            cmsWalkGrid16(grid, [&](const Word *node) {
                std::array<float, 8> in;
                cmsWordsToFloat(inputs, node, in.data());
                // The entry index runs on from node to node, so the two outputs of a node lie side
                // by side, in the order the grid is walked. The second output is the complement of
                // the first, which exposes mixed-up channels.
                for (const double value : {affine(in.data(), inputs), 1 - affine(in.data(), inputs)}) {
                    if (clut->has_floats())
                        clut->floats[entry++] = static_cast<float>(value);
                    else
                        clut->words[entry++] = unit_to_word(value);
                }
            });
            // The generator keeps its default seed, so each run draws the same points and a
            // failure can be repeated.
            for (int trial = 0; trial < 200; ++trial) {
                std::array<float, 8> in;
                std::generate(in.begin(), in.end(), [&] { return edges[random() % edges.size()]; });
                std::array<float, 2> out;
                clut->evaluate(ctx, in.data(), out.data());
                const double expected = affine(in.data(), inputs);
                ASSERT_THAT(out, is_near({expected, 1 - expected}, 5e-5)) << inputs << " inputs, flags " << flags;
            }
        }
    }
}

TEST_F(MathTest, TetrahedraKeepToTheDiagonalWhereTrilinearDoesNot)
{
    // With two nodes on each axis, the bitwise AND leaves 65535 at the corner where all inputs are
    // 1 and 0 at the other seven.
    const auto clut = new_sampled_clut(ctx, 2, 3, 1, [](const Word *in, Word *out) { *out = in[0] & in[1] & in[2]; });
    const float in[] = {0.75f, 0.25f, 0.5f};
    float out = 0;
    clut->evaluate(ctx, in, &out);
    // Only the white corner counts, and its tetrahedral weight is the smallest input, 0.25.
    // Trilinear weights multiply instead, giving 0.09375 below.
    EXPECT_NEAR(out, 0.25, 1e-4);
    clut->interpolation.flags = CMS_INTERP_TRILINEAR;
    cmsSetInterpolator(ctx, clut->interpolation);
    clut->evaluate(ctx, in, &out);
    EXPECT_NEAR(out, 0.75 * 0.25 * 0.5, 1e-4);
}

TEST_F(MathTest, TablesOfExtremeSizesAreUsedSafelyOrRefused)
{
    std::vector<Word> longest(65530);
    std::iota(longest.begin(), longest.end(), 0);
    // Entry i holds i, so the result is the position itself: 65534 * 65529 / 65535 is just over
    // 65528.
    EXPECT_EQ(cmsEvalCurve16(ctx, *cmsNewTabulatedCurve(ctx, longest), 0xFFFE), 65528);
    // A table with one entry is a constant, with no second entry to interpolate towards.
    EXPECT_EQ(cmsEvalCurve16(ctx, *cmsNewTabulatedCurve(ctx, std::array<Word, 1>{9}), 0x8000), 9);

    EXPECT_FALSE(cmsNewCurve(ctx, 65531));
    EXPECT_FALSE(cmsNewUniformClutStage16(ctx, 2, 9, 3));
    EXPECT_THAT(messages(), ElementsAre("Couldn't create tone curve of more than 65530 entries",
                                        "Too many input channels (9 channels, max=8)"));
    // The product is 4311613440, which would wrap to 16646144 in 32 bits and pass for a small
    // table. A count of 0 reports the overflow, whereas 255 to the fourth power below still fits.
    EXPECT_EQ(cmsGridNodeCount(std::array<uint32_t, 6>{255, 8, 16, 128, 8, 129}), 0u);
    EXPECT_EQ(cmsGridNodeCount(std::array<uint32_t, 4>{255, 255, 255, 255}), 4228250625u);
    // The 251658240 nodes fit in 32 bits, but 18 outputs for each do not.
    EXPECT_EQ(cmsLutTableSize(std::array<uint32_t, 7>{16, 16, 16, 16, 16, 16, 15}, 18), 0u);
    EXPECT_FALSE(cmsNewSegmentedCurve(ctx, std::array{cmsCurveSegment{}}));
}

TEST_F(MathTest, FormulasHaveTheirValuesAndInverses)
{
    // Each value at 0.5 can be worked out by hand: type 7 gives 0.5 * log10(18 * 0.5 + 1) + 0.1 =
    // 0.6, and type 8 gives 0.1 * 4^2 - 0.4 = 1.2. The second rows of types 4 and 5 have a linear
    // part of zero slope, which the inverse must not divide by.
    const struct {
        int32_t type;
        CurveParameters parameters;
        double at_half;
    } cases[] = {
        {1, {2}, 0.25},
        {2, {2, 1.2, -0.1}, 0.25},
        {3, {2, 0.8, 0, 0.1}, 0.26},
        {4, {2, 1, 0, 0.25, 0.25}, 0.25},
        {4, {2, 1, 0, 0, 0}, 0.25},
        {5, {2, 1, 0, 0.25, 0.25, 0.1, 0.1}, 0.35},
        {5, {2, 1, 0, 0, 0, 0.1, 0.1}, 0.35},
        {6, {3, 1, 0.5, -0.125}, 0.875},
        {7, {1, 0.5, 18, 1, 0.1}, 0.6},
        {8, {0.1, 4, 2, 1, -0.4}, 1.2},
        {108, {0.5}, 0.5625},
    };
    for (const auto &c : cases) {
        const auto curve = cmsNewParametricCurve(ctx, c.type, c.parameters);
        const auto inverse = cmsReverseCurve(ctx, *curve);
        EXPECT_NEAR(cmsEvalCurveFloat(ctx, *curve, 0.5f), c.at_half, 1e-6) << c.type;
        EXPECT_EQ(inverse->single_segment()->type, -c.type);
        // The point 0.2 falls in the linear part of the first rows of types 4 and 5, which begins
        // to curve at 0.25, and the other two fall in the power part.
        for (const float x : {0.2f, 0.5f, 0.9f})
            EXPECT_NEAR(cmsEvalCurveFloat(ctx, *inverse, cmsEvalCurveFloat(ctx, *curve, x)), x, 1e-5) << c.type;
    }
    EXPECT_EQ(cmsDefaultParametricEval(ctx, 3, {2, 1, 0, 0.125}, 0), 0.125);
    // A gamma of exactly 1 lets negative input through, while other gammas give 0 there, as a
    // negative base has no real power.
    EXPECT_EQ(cmsDefaultParametricEval(ctx, 1, {1}, -0.5), -0.5);
    EXPECT_EQ(cmsDefaultParametricEval(ctx, 1, {2.2}, -0.5), 0);
    // The inverse of a gamma of 0 would need the exponent 1/0, so it reports infinity.
    EXPECT_EQ(cmsDefaultParametricEval(ctx, -1, {0}, 0.5), CMS_CURVE_POS_INF);
    EXPECT_FALSE(cmsNewParametricCurve(ctx, 9, {}));
    EXPECT_THAT(messages(), ElementsAre("Invalid parametric curve type 9"));
}

TEST_F(MathTest, TheLastSegmentThatCoversAValueServes)
{
    // A type 6 segment with a slope of 0 and an exponent of 1 is the constant y, so the result
    // names the segment that served.
    const auto level = [](float x0, float x1, double y) { return cmsCurveSegment{x0, x1, 6, {1, 0, 0, y}}; };
    const auto values = [&](const std::vector<cmsCurveSegment> &segments) {
        const auto curve = cmsNewSegmentedCurve(ctx, segments);
        Values out;
        for (const double x : {0.0, 0.25, 0.5, 0.6, 1.0})
            out.push_back(cmsEvalSegments(ctx, *curve, x));
        return out;
    };
    // A segment excludes its lower end and includes its upper one, so 0 is not covered, 0.25
    // belongs to the first segment and 0.5 to the second. The segment from 0.5 to 0.5 is empty,
    // and 0.6 falls in a gap.
    EXPECT_THAT(values({level(0, 0.25f, 1), level(0.25f, 0.5f, 2), level(0.5f, 0.5f, 3), level(0.75f, 1, 4)}),
                ElementsAre(CMS_CURVE_NEG_INF, 1, 2, CMS_CURVE_NEG_INF, 4));
    // At 0.5 both the first and the last segment apply and the last wins. The middle one runs
    // backwards and covers nothing.
    EXPECT_THAT(values({level(-1, 1, 1), level(1, 0.25f, 2), level(0.25f, 0.5f, 3)}), ElementsAre(1, 1, 3, 1, 1));
}

/// The reversal of a table by a plain search for each target.
std::vector<Word> slow_reverse(const std::vector<Word> &table)
{
    const int last = static_cast<int>(table.size()) - 1;
    std::vector<Word> reversed;
    // The line outlives each target, so a target that no interval contains extends the last
    // sloping line found. A table with one entry has no intervals and gives all zeros.
    double slope = 0, intercept = 0;
    for (int i = 0; i < 4096; ++i) {
        const double y = i * 65535.0 / 4095;
        std::optional<double> flat;
        for (int step = 0; step < last; ++step) {
            // Rising tables are searched from the top, others from the bottom, so that of several
            // matching intervals the one furthest along the output is taken in a rising table.
            const int j = table.front() < table.back() ? last - 1 - step : step;
            if (y < std::min(table[j], table[j + 1]) || y > std::max(table[j], table[j + 1]))
                continue;
            const double x0 = j * 65535.0 / last, x1 = (j + 1) * 65535.0 / last;
            if (table[j] == table[j + 1]) {
                // A flat interval has no slope, so one of its ends is the answer for this target
                // alone, and the line kept for later targets stays as it was.
                flat = table.front() > table.back() ? x0 : x1;
            } else {
                slope = (x1 - x0) / (table[j + 1] - table[j]);
                intercept = x1 - table[j + 1] * slope;
            }
            break;
        }
        reversed.push_back(cmsRoundToWord(flat.value_or(intercept + slope * y)));
    }
    return reversed;
}

TEST_F(MathTest, ReversalPicksTheSameIntervalsAsASearch)
{
    std::mt19937 random;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Word> table(1 + random() % 9);
        // Even trials draw only 0, 21845, 43690 and 65535, which makes flat runs common and puts
        // targets exactly on entries, such as target 1365 on 21845. Odd trials draw any word.
        std::generate(table.begin(), table.end(),
                      [&] { return static_cast<Word>(trial % 2 ? random() : random() % 4 * 21845); });
        if (trial % 3 == 0)
            std::sort(table.begin(), table.end());
        const auto reversed = cmsReverseCurve(ctx, *cmsNewTabulatedCurve(ctx, table));
        // Comparing inside ASSERT_TRUE keeps 4096 entries out of the failure message, which shows
        // the source table instead.
        ASSERT_TRUE(std::vector(reversed->table.begin(), reversed->table.end()) == slow_reverse(table))
            << testing::PrintToString(table);
    }
}

TEST_F(MathTest, CurveTestsForgiveALittleRipple)
{
    const auto curve = [&](std::vector<Word> table) { return cmsNewTabulatedCurve(ctx, table); };
    // A step of 2 against the direction of the table passes and a step of 3 does not, for rising
    // and falling tables alike.
    EXPECT_TRUE(cmsCurveIsMonotonic(*curve({0, 100, 98, 200})));
    EXPECT_FALSE(cmsCurveIsMonotonic(*curve({0, 100, 97, 200})));
    EXPECT_TRUE(cmsCurveIsMonotonic(*curve({200, 98, 100, 0})));
    EXPECT_FALSE(cmsCurveIsMonotonic(*curve({200, 97, 100, 0})));
    // An entry may stray from the straight line by 15 but not by 16.
    EXPECT_TRUE(cmsCurveIsLinear(*curve({15, 32768, 65520})));
    EXPECT_FALSE(cmsCurveIsLinear(*curve({16, 32768, 65535})));
}

TEST_F(MathTest, PipelinesRefuseStagesThatDoNotFit)
{
    const auto pipeline = cmsNewPipeline(ctx, 2, 2);
    // A pipeline without stages hands its input on unchanged, even a value above 1.
    EXPECT_THAT(evaluate(*pipeline, {0.25, 2}), ElementsAre(0.25, 2));
    // The first stage replaces the declared 2 by 2 channels with its own 3 by 1. After that a Lab
    // stage cannot follow a single channel, and four channels cannot feed the matrix.
    EXPECT_TRUE(pipeline->push_back(cmsNewMatrixStage(ctx, 3, 1, Vec3{1, 2, 3}, std::array{0.5})));
    EXPECT_FALSE(pipeline->push_back(cmsNewLabToXyzStage(ctx)));
    EXPECT_FALSE(pipeline->push_front(cmsNewIdentityStage(ctx, 4)));
    // The refused stages left no trace: 1 + 20 + 300 + 0.5 = 321.5.
    EXPECT_THAT(evaluate(*pipeline, {1, 10, 100}), ElementsAre(321.5));
    EXPECT_FALSE(cmsNewPipeline(ctx, 3, 16));
}

TEST_F(MathTest, ReverseEvaluationFindsTheInputEvenFromTheEdge)
{
    const auto pipeline = tabulate(ctx, 9, 4, 3, [](const Values &v) {
        return Values{(v[0] * v[0] + v[0] + v[3]) / 3, (v[0] + 3 * v[1]) / 4, v[2] * (1 - v[3] / 2)};
    });
    // The target comes from the sampled pipeline and not from the formula, so the error of the
    // 9-node table plays no part in the result.
    const Values colour = evaluate(*pipeline, {0.6, 0.2, 0.8, 0.4});
    const Float4 target{static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2]),
                        0.4f};
    // The fourth value of the target is the fixed fourth input, and the search finds the other
    // three. A start of 1 lies on the upper edge, where there is no room to step upwards.
    for (const float start : {0.3f, 1.0f})
        EXPECT_THAT(*cmsEvalReverseFloat(ctx, *pipeline, target, {start, start, start}),
                    is_near({0.6, 0.2, 0.8, 0.4}, 1e-3));
    EXPECT_FALSE(cmsEvalReverseFloat(ctx, *cmsNewPipeline(ctx, 3, 2), target));
}

} // namespace
} // namespace kx::cms::test
