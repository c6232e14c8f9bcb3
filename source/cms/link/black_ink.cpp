// The intents that preserve black from CMYK to CMYK. Each is worked out in advance into one table.
#include <cmath>

#include "cms/link/gamut.h"
#include "cms/profile/models.h"

namespace kx::cms {
namespace {

constexpr uint32_t inks = 4;
constexpr size_t black = 3;

/// Copies a chain with the ICC intent that underlies each of its own.
bool with_icc_intents(cmsEngineContext *ctx, Chain chain, Array<ChainStep> &copy)
{
    // The callers look at the front and back of the chain only after this has refused an empty
    // one.
    if (chain.empty() || chain.size() > max_profiles || !copy.append(ctx, chain))
        return false;
    // Each family holds three intents in ICC order, so subtracting its first leaves the ICC
    // number: the second of a family becomes relative colorimetric. Intents outside both families
    // stay as they are.
    for (ChainStep &step : copy)
        for (const cmsIntent family : {CMS_INTENT_PRESERVE_BLACK_INK, CMS_INTENT_PRESERVE_BLACK_PLANE})
            if (step.intent >= family && step.intent <= family + CMS_INTENT_SATURATION)
                step.intent -= family;
    return true;
}

/// What both intents start from: the colorimetric result, and the black that matches each black.
struct BlackMapping {
    Owner<cmsPipelineRecord> colorimetric;
    Owner<cmsToneCurve> black_curve;

    BlackMapping(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
        : colorimetric(cmsLinkIcc(ctx, chain, flags)), black_curve(cmsKToneCurve(ctx, chain, flags))
    {
    }

    // Either part can be empty, since the black curve exists only for a chain from CMYK to a CMYK
    // printer. The samplers dereference both without a test, so this has to hold before sampling
    // starts.
    bool is_complete() const
    {
        return colorimetric && black_curve && colorimetric->inputs() == inks && colorimetric->outputs() == inks;
    }
};

bool is_black_only(const Word *in)
{
    return in[0] == 0 && in[1] == 0 && in[2] == 0;
}

Owner<cmsPipelineRecord> sample_inks(cmsEngineContext *ctx, cmsTransformFlags flags, Sampler sampler)
{
    // The sampler runs once for each grid node, and other inks are interpolated. Nodes without
    // cyan, magenta and yellow form one edge of the grid, so what a sampler does for pure black
    // also governs the shades between those nodes.
    return pipeline_of(ctx, new_sampled_clut(ctx, cmsGridPointsFor("CMYK"_sig, flags), inks, inks, sampler));
}

/// The printer at the end of a chain.
class Printer {
public:
    Printer(cmsEngineContext *ctx, cmsProfileHandle &profile)
        : ctx_(ctx), model_(cmsInputPipeline(ctx, profile, CMS_INTENT_RELATIVE_COLORIMETRIC)),
          max_ink_(cmsTotalInkLimit(ctx, profile) / 100)
    {
    }

    bool is_complete() const { return model_ && model_->inputs() == inks && model_->outputs() == 3 && max_ink_ > 0; }

    /// The inks that look like `mix` but have the given black; `mix` itself if there are none.
    Float4 with_black(const Float4 &mix, float black_ink) const
    {
        Float4 target{};
        model_->evaluate(ctx_, mix.data(), target.data());
        // The model fills the first three values with the colour of the mix. The fourth tells the
        // reverse search which black to hold fixed while it varies the other three inks, starting
        // from the mix.
        target[black] = black_ink;
        const auto found = cmsEvalReverseFloat(ctx_, *model_, target, mix);
        if (!found)
            return mix;

        const auto [cyan, magenta, yellow, _] = *found;
        const float colours = cyan + magenta + yellow;
        // Black is kept and the colours alone give way. With a limit of 3.0, colours of 2.6 and
        // black of 0.8 are 0.4 too much, so the share is about 0.85 and the colours drop to 2.2.
        // If black alone exceeds the limit, the share stops at 0.
        const float excess = colours + black_ink - max_ink_;
        const float share = excess > 0 ? std::max(0.0f, 1 - excess / colours) : 1;
        return {cyan * share, magenta * share, yellow * share, black_ink};
    }

private:
    cmsEngineContext *ctx_;
    Owner<cmsPipelineRecord> model_; ///< From inks to the connection space.
    float max_ink_;
};

void cmsBlackPlaneSampler(cmsEngineContext *ctx, const BlackMapping &mapping, const Printer &printer, const Word *in,
                          Word *out)
{
    constexpr float close_enough = 3.0f / word_max;
    Float4 source;
    cmsWordsToFloat(inks, in, source.data());
    const float black_ink = cmsEvalCurveFloat(ctx, *mapping.black_curve, source[black]);

    Float4 mix{0, 0, 0, black_ink};
    if (!is_black_only(in))
        mapping.colorimetric->evaluate(ctx, source.data(), mix.data());
    // Pure black passes straight through, because its mix was built with this very black. For
    // other inks the costly search is skipped when the colorimetric black is already within three
    // 16-bit steps.
    if (std::abs(mix[black] - black_ink) >= close_enough)
        mix = printer.with_black(mix, black_ink);
    cmsFloatToWords(inks, mix.data(), out);
}

} // namespace

Owner<cmsPipelineRecord> cmsLinkBlackInk(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
{
    Scratch<ChainStep> steps{ctx};
    if (!with_icc_intents(ctx, chain, steps))
        return {};
    // Without CMYK at both ends there is no black to carry over, so the chain is linked with the
    // plain ICC intents.
    if (!chain.front().profile->is_cmyk() || !chain.back().profile->is_cmyk())
        return cmsLinkIcc(ctx, steps, flags);

    const BlackMapping mapping{ctx, steps, flags};
    if (!mapping.is_complete())
        return {};
    const auto cmsGrayOnlySampler = [&](const Word *in, Word *out) {
        if (is_black_only(in))
            out[black] = cmsEvalCurve16(ctx, *mapping.black_curve, in[black]);
        else
            mapping.colorimetric->evaluate(ctx, in, out);
    };
    return sample_inks(ctx, flags, cmsGrayOnlySampler);
}

Owner<cmsPipelineRecord> cmsLinkBlackPlane(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
{
    Scratch<ChainStep> steps{ctx};
    if (!with_icc_intents(ctx, chain, steps))
        return {};
    cmsProfileHandle &last = *chain.back().profile;
    if (!chain.front().profile->is_cmyk() || !(last.is_cmyk() || last.is_printer()))
        return cmsLinkIcc(ctx, steps, flags);

    const Printer printer{ctx, last};
    const BlackMapping mapping{ctx, steps, flags};
    // Both objects are checked before the grid is walked, because the sampler has no way to deal
    // with a missing model, curve or ink limit.
    if (!printer.is_complete() || !mapping.is_complete())
        return {};
    return sample_inks(ctx, flags,
                       [&](const Word *in, Word *out) { cmsBlackPlaneSampler(ctx, mapping, printer, in, out); });
}

} // namespace kx::cms
