/*
 * Measures devices by sending colours through temporary transforms to or from Lab and storing or
 * summarising the results. The gamut check samples a table by reproducing each colour twice on the
 * device and comparing how far it moves. The black curve compares how dark the black ink looks at
 * the source and on the printer, then joins the two measurements. The ink limit walks a coarse Lab
 * grid and keeps the heaviest sum. Transforms that cannot be built lead to an empty result, or to
 * 0 for the ink limit.
 */
#include "cms/link/gamut.h"

#include <cmath>
#include <numeric>

#include "cms/profile/built_in.h"
#include "cms/profile/models.h"

namespace kx::cms {
namespace {

/// A transform through a chain and on to Lab.
Owner<cmsTransformHandle> cmsChainToLabTransform(cmsEngineContext *ctx, Chain chain, const PixelFormat &input,
                                                 cmsTransformFlags flags)
{
    const auto lab = cmsNewLabIdentityV4(ctx);
    Scratch<ChainStep> steps{ctx};
    // The chain must be shorter than the maximum, because the Lab profile takes one more place.
    if (!lab || chain.size() >= max_profiles || !steps.append(ctx, chain) || !steps.push(ctx, {lab.get()}))
        return {};
    return cmsBuildTransform(ctx, steps, input, lab_doubles, flags);
}

/// How much lightness each amount of black ink takes away.
Owner<cmsToneCurve> cmsKToLightness(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
{
    constexpr PixelFormat percentages{.bytes = 4, .channels = 4, .space = cmsSpaceCode::cmyk, .floating = true};
    const auto to_lab = cmsChainToLabTransform(ctx, chain, percentages, flags);
    Scratch<float> samples{ctx};
    if (!to_lab || !samples.extend(ctx, curve_samples))
        return {};
    for (uint32_t i = 0; i < curve_samples; ++i) {
        const Float4 inks{0, 0, 0, static_cast<float>(100.0 * i / (curve_samples - 1))};
        // Lightness is turned into darkness from 0 to 1, so the curve rises with the ink: L 100
        // gives 0 and L 20 gives 0.8.
        samples[i] = static_cast<float>(1 - convert_pixel<cmsLab>(ctx, *to_lab, &inks).L / 100);
    }
    return cmsCurveFromFloatTable(ctx, samples);
}

double distance(const cmsLab &a, const cmsLab &b)
{
    return std::hypot(a.L - b.L, a.a - b.a, a.b - b.b);
}

/// A colour out of gamut moves on its first trip through a device and stays put on the second. When it moves both
/// times, the tables are coarse or perceptual, and the ratio of the moves decides.
Word gamut_excess(double first_move, double second_move, double threshold)
{
    if (first_move < threshold && second_move != threshold)
        return 0;
    const bool settled = first_move > threshold && second_move < threshold;
    // With a threshold of 5, moves of 12 and 0.5 mean the colour has settled, and the measure is
    // 12. Moves of 12 and 8 give only their ratio, 1.5, which counts as in gamut. A second move of
    // 0 must not become a divisor.
    const double measure = settled || second_move == 0 ? first_move : first_move / second_move;
    // The result is how far the measure exceeds the threshold, so the 12 above is stored as 7, and
    // anything up to the threshold as 0.
    return measure > threshold ? cmsRoundToWord(measure - threshold) : Word{0};
}

PixelFormat device_words(cmsSpaceSignature space)
{
    return {.bytes = 2, .channels = cmsSpaceChannelCount(nullptr, space)};
}

} // namespace

Owner<cmsPipelineRecord> cmsNewGamutCheck(cmsEngineContext *ctx, Chain chain, cmsSpaceSignature entry_space,
                                          const GamutCheck &check)
{
    // The count selects the leading steps of the chain, so it must be checked before they are
    // taken.
    if (check.steps < 1 || check.steps > chain.size()) {
        cmsReportError(ctx, cmsErrorCode::range, "Wrong position of PCS. 1..255 expected, %d found.", check.steps);
        return {};
    }
    const PixelFormat input = device_words(entry_space);
    const PixelFormat device = device_words(check.profile->header.colour_space);
    constexpr cmsIntent intent = CMS_INTENT_RELATIVE_COLORIMETRIC;
    const auto lab = cmsNewLabIdentityV4(ctx);
    const auto to_lab = cmsChainToLabTransform(ctx, chain.first(check.steps), input, CMS_FLAG_NO_CACHE);
    const auto forward =
        transform_between(ctx, lab.get(), lab_doubles, check.profile, device, intent, CMS_FLAG_NO_CACHE);
    const auto back = transform_between(ctx, check.profile, device, lab.get(), lab_doubles, intent, CMS_FLAG_NO_CACHE);
    if (!to_lab || !forward || !back)
        return {};

    const auto reproduce = [&](const cmsLab &colour) {
        return convert_pixel<cmsLab>(ctx, *back, convert_pixel<Pixel<Word>>(ctx, *forward, &colour).data());
    };
    // A matrix inverts exactly, where a pair of tables agrees only roughly.
    const double threshold = cmsHasMatrixShaper(*check.profile) ? 1 : 5;
    // The second trip starts from the result of the first. It therefore shows how much the
    // device's own tables disagree, apart from any clipping of the wanted colour.
    const auto cmsGamutSampler = [&](const Word *in, Word *out) {
        const auto wanted = convert_pixel<cmsLab>(ctx, *to_lab, in);
        const cmsLab once = reproduce(wanted);
        out[0] = gamut_excess(distance(wanted, once), distance(once, reproduce(once)), threshold);
    };
    // The grid is always the high-resolution one, since the caller has no flags to pass here.
    const uint32_t points = cmsGridPointsFor(entry_space, CMS_FLAG_HIGH_RESOLUTION);
    return pipeline_of(ctx, new_sampled_clut(ctx, points, input.channels, 1, cmsGamutSampler));
}

Owner<cmsToneCurve> cmsKToneCurve(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
{
    const cmsProfileHandle &last = *chain.back().profile;
    if (!chain.front().profile->is_cmyk() || !last.is_cmyk() || !last.is_printer())
        return {};
    // The source is measured through all steps but the last, and the printer through the last
    // alone. Joining pairs equal darkness: if 50% black at the source is as dark as 45% on the
    // printer, the curve takes 50% to 45%.
    const auto source = cmsKToLightness(ctx, chain.first(chain.size() - 1), flags);
    const auto printer = cmsKToLightness(ctx, chain.last(1), flags);
    if (!source || !printer)
        return {};
    auto joined = cmsJoinCurves(ctx, *source, *printer);
    // A curve that turns back would let more source black print lighter, so it is discarded and
    // the caller gets none.
    return keep_if(joined && cmsCurveIsMonotonic(*joined), joined);
}

float cmsTotalInkLimit(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    if (!profile.is_printer())
        return 0;
    PixelFormat inks = word_format(profile.header.colour_space);
    // Only the sample type changes to float; the channels stay those of the profile's space, and
    // the amounts can be added up as percentages.
    inks.bytes = sizeof(float);
    inks.floating = true;
    const auto lab = cmsNewLabIdentityV4(ctx);
    const auto to_inks =
        transform_between(ctx, lab.get(), word_format("Lab "_sig), &profile, inks, CMS_INTENT_PERCEPTUAL, exact_flags);
    if (!to_inks)
        return 0;

    // The heaviest inking is among the dark colours of some hue, so lightness needs few steps.
    constexpr std::array<uint32_t, 3> lab_grid{6, 74, 74};
    float most = 0;
    // The transform's output is looked at and not stored: each of the 6 x 74 x 74 = 32856 Lab
    // colours can only raise the running maximum. If the walk fails, that partial maximum is
    // dropped in favour of 0.
    const auto cmsInkSumSampler = [&](const Word *colour) {
        const auto amounts = convert_pixel<Pixel<float>>(ctx, *to_inks, colour);
        most = std::max(most, std::accumulate(amounts.begin(), amounts.end(), 0.0f));
    };
    return cmsWalkGrid16(lab_grid, cmsInkSumSampler) ? most : 0;
}

} // namespace kx::cms
