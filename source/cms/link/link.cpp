/*
 * Turns a chain of profiles into one pipeline. cmsLinkProfiles settles the black-point choice of
 * each step, looks up the entry for the first step's intent and hands the whole chain to that
 * entry's link function. In cmsLinkIcc a running `space` starts as the first profile's colour
 * space and append_step moves it on, so profiles must be taken in chain order. Where a step needs
 * a connection-space conversion, cmsStepConversion works out the XYZ adjustment and
 * cmsAddPcsConversion puts the matching stages ahead of the profile's own. If a step fails,
 * cmsLinkIcc gives up the whole pipeline and returns an empty owner.
 */
#include "cms/link/link.h"

#include <cmath>

#include "cms/link/black_point.h"
#include "cms/profile/models.h"

namespace kx::cms {
namespace {

using namespace std::string_view_literals;

constexpr cmsSpaceSignature lab = "Lab "_sig;

constexpr cmsIntentEntry built_in_intents[] = {
    {CMS_INTENT_PERCEPTUAL, cmsLinkIcc, "Perceptual"sv},
    {CMS_INTENT_RELATIVE_COLORIMETRIC, cmsLinkIcc, "Relative colorimetric"sv},
    {CMS_INTENT_SATURATION, cmsLinkIcc, "Saturation"sv},
    {CMS_INTENT_ABSOLUTE_COLORIMETRIC, cmsLinkIcc, "Absolute colorimetric"sv},
    {CMS_INTENT_PRESERVE_BLACK_INK, cmsLinkBlackInk, "Perceptual preserving black ink"sv},
    {CMS_INTENT_PRESERVE_BLACK_INK + 1, cmsLinkBlackInk, "Relative colorimetric preserving black ink"sv},
    {CMS_INTENT_PRESERVE_BLACK_INK + 2, cmsLinkBlackInk, "Saturation preserving black ink"sv},
    {CMS_INTENT_PRESERVE_BLACK_PLANE, cmsLinkBlackPlane, "Perceptual preserving black plane"sv},
    {CMS_INTENT_PRESERVE_BLACK_PLANE + 1, cmsLinkBlackPlane, "Relative colorimetric preserving black plane"sv},
    {CMS_INTENT_PRESERVE_BLACK_PLANE + 2, cmsLinkBlackPlane, "Saturation preserving black plane"sv},
};

/// What is done to XYZ between two profiles: each component is scaled and shifted on its own.
struct XyzAdjustment {
    Vec3 scale{1, 1, 1};
    Vec3 offset{}; ///< In the encoding of pipelines.
};

bool cmsIsIdentityConversion(const XyzAdjustment &adjustment)
{
    // The limit applies to the sum over all six numbers: three scales of 1.0005 add up to 0.0015
    // and count as no change, while three of 1.001 add up to 0.003 and do not.
    constexpr double negligible = 0.002;
    double deviation = 0;
    for (size_t i = 0; i < 3; ++i)
        deviation += std::abs(adjustment.scale[i] - 1) + std::abs(adjustment.offset[i]);
    return deviation < negligible;
}

XyzAdjustment cmsAbsoluteMatrix(const cmsXYZ &white_in, const cmsXYZ &white_out)
{
    // The offset keeps its default of zero, so this only scales. A Y of 0.9 in white_in over 0.8
    // in white_out gives 1.125.
    return {{white_in.X / white_out.X, white_in.Y / white_out.Y, white_in.Z / white_out.Z}};
}

/// Takes one black to the other and keeps white (ISO 18619).
XyzAdjustment cmsBpcMatrix(const Vec3 &black_in, const Vec3 &black_out)
{
    constexpr Vec3 white = to_vector(cmsD50);
    XyzAdjustment adjustment;
    for (size_t i = 0; i < 3; ++i) {
        // Each component gets the straight line through (black_in, black_out) and (white, white).
        // For Y with black_in 0, black_out 0.01 and white 1, the range is -1, the scale 0.99 and
        // the offset 0.01, so 0 goes to 0.01 and 1 stays 1.
        const double range = black_in[i] - white[i];
        adjustment.scale[i] = (black_out[i] - white[i]) / range;
        // The last division brings the offset into pipeline units, where 0.01 becomes about 0.005.
        // The scale is a ratio and needs no such change.
        adjustment.offset[i] = -white[i] * (black_out[i] - black_in[i]) / range / xyz_full_scale;
    }
    return adjustment;
}

XyzAdjustment cmsStepConversion(cmsEngineContext *ctx, cmsProfileHandle &previous, const ChainStep &step)
{
    // This test comes first, so an absolute step is never scaled for its black point, whatever its
    // flag says.
    if (step.intent == CMS_INTENT_ABSOLUTE_COLORIMETRIC)
        return cmsAbsoluteMatrix(cmsMediaWhitePoint(ctx, previous), cmsMediaWhitePoint(ctx, *step.profile));
    if (!step.black_point_compensation)
        return {};
    // A black point that can't be determined counts as zero XYZ. When both are missing they
    // compare equal, and the step gets no adjustment.
    const cmsXYZ black_in = cmsSourceBlackPoint(ctx, previous, step.intent).value_or(cmsXYZ{});
    const cmsXYZ black_out = cmsDestinationBlackPoint(ctx, *step.profile, step.intent).value_or(cmsXYZ{});
    return black_in == black_out ? XyzAdjustment{} : cmsBpcMatrix(to_vector(black_in), to_vector(black_out));
}

/// Appends the stages that lead from one connection space to another by way of the adjustment.
bool cmsAddPcsConversion(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, cmsSpaceSignature from,
                         cmsSpaceSignature to, const XyzAdjustment &adjustment)
{
    // Outside the connection spaces there is nothing to convert, so the adjustment is ignored and
    // the two spaces must be identical.
    if (!is_connection_space(from) || !is_connection_space(to))
        return from == to;
    const bool adjusts = !cmsIsIdentityConversion(adjustment);
    if (from == to && !adjusts)
        return true;
    // The matrix works on XYZ, so Lab is decoded before it and encoded again after it. Lab to Lab
    // with an adjustment takes three stages; XYZ to Lab without one takes only the last. The &&
    // chain fixes that order and stops at the first stage that can't be added.
    return (from != lab || pipeline.push_back(cmsNewLabToXyzStage(ctx))) &&
           (!adjusts ||
            pipeline.push_back(cmsNewMatrixStage(ctx, 3, 3, diagonal(adjustment.scale), adjustment.offset))) &&
           (to != lab || pipeline.push_back(cmsNewXyzToLabStage(ctx)));
}

bool cmsSpacesCompatible(cmsSpaceSignature a, cmsSpaceSignature b)
{
    const auto is_four_inks = [](cmsSpaceSignature space) { return space == "CMYK"_sig || space == "4CLR"_sig; };
    return a == b || (is_four_inks(a) && is_four_inks(b)) || (is_connection_space(a) && is_connection_space(b));
}

/// Appends one profile's stages, and moves `space` on to the space that they end in.
bool append_step(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, Chain chain, size_t index,
                 cmsSpaceSignature &space)
{
    const ChainStep &step = chain[index];
    cmsProfileHandle &profile = *step.profile;
    const ProfileHeader &header = profile.header;
    const bool to_device = runs_to_device(chain, index, space);
    const cmsSpaceSignature entry = to_device ? header.pcs : header.colour_space;
    // From here on `space` is the space this profile ends in, while `arriving` keeps the one that
    // the previous profile left.
    const cmsSpaceSignature arriving = std::exchange(space, to_device ? header.colour_space : header.pcs);
    if (!cmsSpacesCompatible(arriving, entry)) {
        cmsReportError(ctx, cmsErrorCode::colour_space_check, "ColorSpace mismatch");
        return false;
    }

    const bool as_link = profile.is_one_way() || (header.device_class == "nmcl"_sig && chain.size() == 1);
    // No connection-space conversion is needed here: the first profile starts in its own colour
    // space, and a later one gets here only when colours arrive in a device space.
    if (!as_link && !to_device)
        return pipeline.append(cmsInputPipeline(ctx, profile, step.intent));

    auto stages =
        as_link ? cmsDeviceLinkPipeline(ctx, profile, step.intent) : cmsOutputPipeline(ctx, profile, step.intent);
    if (!stages)
        return false;
    // Both cases imply index > 0, which keeps chain[index - 1] below inside the chain.
    const bool adjusted = to_device || (index > 0 && header.device_class == "abst"_sig);
    const XyzAdjustment adjustment =
        adjusted ? cmsStepConversion(ctx, *chain[index - 1].profile, step) : XyzAdjustment{};
    return cmsAddPcsConversion(ctx, pipeline, arriving, entry, adjustment) && pipeline.append(std::move(stages));
}

} // namespace

const cmsIntentEntry *cmsFindIntent(cmsEngineContext *ctx, cmsIntent code)
{
    const auto has_code = [code](const cmsIntentPlugin &plugin) { return plugin.intent.code == code; };
    // Plug-ins are searched first, so one that uses a built-in code takes its place. The pointer
    // returned refers to the context's list or the static table; the caller doesn't own it.
    if (const cmsIntentPlugin *plugin = resolve(ctx).intents.find(has_code))
        return &plugin->intent;
    for (const cmsIntentEntry &entry : built_in_intents)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

bool runs_to_device(Chain chain, size_t index, cmsSpaceSignature arriving)
{
    // With an RGB profile followed by a CMYK one, index 0 is false and leads to the connection
    // space, so index 1 is true. The first profile is read from its own colour space even if that
    // is Lab or XYZ.
    return index > 0 && is_connection_space(arriving) && !chain[index].profile->is_one_way();
}

Owner<cmsPipelineRecord> cmsLinkIcc(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags)
{
    auto pipeline = cmsNewPipeline(ctx, 0, 0);
    if (!pipeline || chain.empty())
        return {};
    cmsSpaceSignature space = chain.front().profile->header.colour_space;
    for (size_t index = 0; index < chain.size(); ++index)
        if (!append_step(ctx, *pipeline, chain, index, space))
            return {};

    const bool clip = flags & CMS_FLAG_CLIP_NEGATIVES && is_plain_device_space(space);
    return keep_if(!clip || pipeline->push_back(new_clip_stage(ctx, cmsSpaceChannelCount(ctx, space))), pipeline);
}

Owner<cmsPipelineRecord> cmsLinkProfiles(cmsEngineContext *ctx, std::span<ChainStep> chain, cmsTransformFlags flags)
{
    if (chain.empty() || chain.size() > max_profiles) {
        cmsReportError(ctx, cmsErrorCode::range, "Couldn't link '%d' profiles", static_cast<int>(chain.size()));
        return {};
    }
    for (ChainStep &step : chain) {
        // This writes into the caller's steps. Where neither case applies, the caller's own choice
        // stands.
        if (step.intent == CMS_INTENT_ABSOLUTE_COLORIMETRIC)
            step.black_point_compensation = false;
        else if (has_reference_black(*step.profile, step.intent))
            step.black_point_compensation = true;
    }
    if (const cmsIntentEntry *intent = cmsFindIntent(ctx, chain.front().intent))
        return intent->link(ctx, chain, flags);
    cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unsupported intent '%d'", chain.front().intent);
    return {};
}

} // namespace kx::cms
