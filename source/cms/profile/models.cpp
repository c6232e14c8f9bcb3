/*
 * Turns the tags of a profile into pipelines to or from its connection space, and reads its white,
 * adaptation and colorants. Named colour profiles go through their colour list on input and as
 * links; otherwise a float tag is preferred to a table, and a table to a pipeline computed from
 * curves and colorants, which device links do without. Stored pipelines are copied and then given
 * extra stages at their ends, so that they meet the encoding that pipelines share. A step that
 * fails yields an empty owner, which callers must test.
 */
#include "cms/profile/models.h"

#include "cms/math/white_point.h"
#include "cms/values/colour_names.h"

namespace kx::cms {
namespace {

constexpr cmsSpaceSignature lab = "Lab "_sig;
// The position in both arrays is the channel number, red, green, blue, and also the column in
// `cmsColorantMatrix`. The two orders must stay the same.
constexpr std::array colorant_tags{"rXYZ"_sig, "gXYZ"_sig, "bXYZ"_sig};
constexpr std::array shaper_tags{"rTRC"_sig, "gTRC"_sig, "bTRC"_sig};

/// The spaces on the two sides of a pipeline.
struct Ends {
    cmsSpaceSignature from;
    cmsSpaceSignature to;
};

// An RGB profile with a Lab connection space gives {RGB, Lab} for input and {Lab, RGB} for output.
// Device links use the input direction, so their second space is read from the `pcs` field.
Ends ends_of(const cmsProfileHandle &profile, Direction direction)
{
    const ProfileHeader &header = profile.header;
    return direction == Direction::input ? Ends{header.colour_space, header.pcs}
                                         : Ends{header.pcs, header.colour_space};
}

bool is_icc_intent(cmsIntent intent)
{
    return intent <= CMS_INTENT_ABSOLUTE_COLORIMETRIC;
}

/// The tags of the intents differ only in their last character, a digit.
cmsSignature float_tag(Direction direction, cmsIntent intent)
{
    // Adding the intent changes the last character: "D2B0" plus 1 is "D2B1". Absolute colorimetric
    // keeps a tag of its own here, "D2B3", whereas `lut_tag` folds it into the relative one.
    // Callers check the intent first, as a larger number would give a meaningless signature.
    return (direction == Direction::input ? "D2B0"_sig : "B2D0"_sig) + intent;
}

/// The intent's table tag, else the perceptual one, else 0.
cmsSignature present_lut_tag(cmsProfileHandle &profile, Direction direction, cmsIntent intent)
{
    // For saturation on input this tries A2B2, then A2B0; for absolute colorimetric A2B1, then
    // A2B0.
    for (const cmsIntent candidate : {intent, CMS_INTENT_PERCEPTUAL})
        if (cmsHasTag(profile, lut_tag(direction, candidate)))
            return lut_tag(direction, candidate);
    return 0;
}

// The loaded pipeline belongs to the profile. The copy lets callers add stages or change
// interpolation without altering what the profile holds.
Owner<cmsPipelineRecord> copy_of_tag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag)
{
    const auto *stored = load_tag<cmsPipelineRecord>(ctx, profile, tag);
    return stored ? cmsDupPipeline(ctx, *stored) : Owner<cmsPipelineRecord>{};
}

Owner<cmsPipelineRecord> float_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, Ends ends)
{
    auto pipeline = copy_of_tag(ctx, profile, tag);
    if (!pipeline)
        return {};
    // Only an end that is a connection space needs converting; device values pass as they are. An
    // RGB to Lab tag thus gets just an encoding stage at its back, and a Lab to RGB tag just a
    // decoding stage at its front.
    if (is_connection_space(ends.from) &&
        !pipeline->push_front(ends.from == lab ? new_lab_decoding_stage(ctx) : new_xyz_decoding_stage(ctx)))
        return {};
    if (is_connection_space(ends.to) &&
        !pipeline->push_back(ends.to == lab ? new_lab_encoding_stage(ctx) : cmsNewXyzScaleStage(ctx)))
        return {};
    return pipeline;
}

/// How a table is fitted to the encodings of pipelines.
struct LutUse {
    Ends ends;
    bool trilinear;
    bool reencode_lab; ///< A lut16Type keeps the version 2 encoding of Lab in profiles of any version.
};

Owner<cmsPipelineRecord> lut_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, LutUse use)
{
    auto pipeline = copy_of_tag(ctx, profile, tag);
    if (!pipeline || (use.trilinear && !cmsForceTrilinear(ctx, *pipeline)))
        return {};
    // The check is on the type of the stored tag, so tables of other types are returned without
    // Lab conversion.
    if (!use.reencode_lab || cmsTagTypeOf(profile, tag) != "mft2"_sig)
        return pipeline;
    // The table stays in version 2 encoding and the conversions go around it: version 4 to 2
    // before, 2 to 4 after. A lightness of 100 arrives as 1.0 and enters the table as 0xFF00 /
    // 0xFFFF, about 0.996. If both ends are Lab, both stages are added.
    return keep_if((use.ends.from != lab || pipeline->push_front(cmsNewLabV4ToV2Stage(ctx))) &&
                       (use.ends.to != lab || pipeline->push_back(cmsNewLabV2ToV4Stage(ctx))),
                   pipeline);
}

/// The curves under some tags, or their inverses when going to the device.
Owner<cmsCurveSetData> shaper_stage(cmsEngineContext *ctx, cmsProfileHandle &profile,
                                    std::span<const cmsSignature> tags, Direction direction)
{
    // An empty result for a missing curve makes the whole stage fail. Both branches return a new
    // curve, so the stage owns its curves apart from the profile's.
    return cmsNewCurveStage(ctx, static_cast<uint32_t>(tags.size()), [&](uint32_t channel) -> Owner<cmsToneCurve> {
        const auto *curve = load_tag<cmsToneCurve>(ctx, profile, tags[channel]);
        if (!curve)
            return {};
        return direction == Direction::input ? duplicate(ctx, *curve) : cmsReverseCurve(ctx, *curve);
    });
}

Owner<cmsPipelineRecord> gray_input_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    if (profile.header.pcs != lab) {
        // The single gray value, once through its curve, is multiplied by D50 in each row, so all
        // grays lie on the neutral axis and full gray gives the D50 white, scaled to the pipeline
        // range.
        const Vec3 white{cmsD50.X / xyz_full_scale, cmsD50.Y / xyz_full_scale, cmsD50.Z / xyz_full_scale};
        return pipeline_of(ctx, shaper_stage(ctx, profile, std::array{"kTRC"_sig}, Direction::input),
                           cmsNewMatrixStage(ctx, 1, 3, white));
    }
    const auto *lightness = load_tag<cmsToneCurve>(ctx, profile, "kTRC"_sig);
    if (!lightness)
        return {};
    const auto make_curve = [&](uint32_t channel) {
        // Two equal entries make a flat curve, so a and b stay neutral whatever the gray value is.
        return channel == 0 ? duplicate(ctx, *lightness)
                            : cmsNewTabulatedCurve(ctx, std::array{lab_neutral, lab_neutral});
    };
    // The matrix copies gray into three channels first, because a curve stage has as many outputs
    // as inputs.
    return pipeline_of(ctx, cmsNewMatrixStage(ctx, 1, 3, Vec3{1, 1, 1}), cmsNewCurveStage(ctx, 3, make_curve));
}

Owner<cmsPipelineRecord> gray_output_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    // Picks L from Lab or Y from XYZ. Y arrives divided by `xyz_full_scale`, and the factor undoes
    // that, so the white's Y of 1 reaches the inverted curve as 1.
    const Vec3 pick_brightness = profile.header.pcs == lab ? Vec3{1, 0, 0} : Vec3{0, xyz_full_scale, 0};
    return pipeline_of(ctx, cmsNewMatrixStage(ctx, 3, 1, pick_brightness),
                       shaper_stage(ctx, profile, std::array{"kTRC"_sig}, Direction::output));
}

Owner<cmsPipelineRecord> rgb_input_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    const auto colorants = cmsColorantMatrix(ctx, profile);
    if (!colorants)
        return {};
    // The curves must come before the matrix, since colorants add up in linear light. Dividing the
    // matrix by `xyz_full_scale` brings XYZ into the pipeline range, which the Lab conversion at
    // the back then takes as its input.
    auto pipeline = pipeline_of(ctx, shaper_stage(ctx, profile, shaper_tags, Direction::input),
                                cmsNewMatrixStage(ctx, 3, 3, scaled(*colorants, 1 / xyz_full_scale)));
    return keep_if(pipeline && (profile.header.pcs != lab || pipeline->push_back(cmsNewXyzToLabStage(ctx))), pipeline);
}

Owner<cmsPipelineRecord> rgb_output_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    const auto colorants = cmsColorantMatrix(ctx, profile);
    // Colorants that are linearly dependent have no inverse, and the profile then gives no output
    // pipeline.
    const auto inverse = colorants ? cmsMat3Inverse(*colorants) : std::nullopt;
    if (!inverse)
        return {};
    // Mirrors the input side in reverse order: Lab to XYZ, inverse matrix, inverse curves. Since
    // the input matrix was divided by the scale, its inverse is multiplied by it.
    auto pipeline = pipeline_of(ctx, cmsNewMatrixStage(ctx, 3, 3, scaled(*inverse, xyz_full_scale)),
                                shaper_stage(ctx, profile, shaper_tags, Direction::output));
    return keep_if(pipeline && (profile.header.pcs != lab || pipeline->push_front(cmsNewLabToXyzStage(ctx))), pipeline);
}

Owner<cmsPipelineRecord> device_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, Direction direction,
                                         cmsIntent intent)
{
    const bool is_input = direction == Direction::input;
    if (is_icc_intent(intent)) {
        const Ends ends = ends_of(profile, direction);
        const bool lab_pcs = profile.header.pcs == lab;
        // The float tag is looked up for the exact intent, without the perceptual fallback that
        // tables have. Once a tag is found its result is final: if it cannot be loaded, the table
        // and the curves are not tried.
        if (cmsHasTag(profile, float_tag(direction, intent)))
            return float_pipeline(ctx, profile, float_tag(direction, intent), ends);
        // Trilinear interpolation is asked for when Lab is the table's input, that is, on output.
        // Lab re-encoding applies in both directions.
        if (const cmsSignature tag = present_lut_tag(profile, direction, intent))
            return lut_pipeline(ctx, profile, tag, {ends, lab_pcs && !is_input, lab_pcs});
    }
    // Reached for intents beyond the ICC four and for profiles without a suitable tag. Any space
    // but gray is handled as RGB, which yields an empty result if the colorants are absent.
    if (profile.header.colour_space == "GRAY"_sig)
        return is_input ? gray_input_pipeline(ctx, profile) : gray_output_pipeline(ctx, profile);
    return is_input ? rgb_input_pipeline(ctx, profile) : rgb_output_pipeline(ctx, profile);
}

Owner<cmsPipelineRecord> named_colour_pipeline(cmsEngineContext *ctx, cmsProfileHandle &profile,
                                               NamedColourStage::Target target)
{
    const auto *list = load_tag<cmsColorNameList>(ctx, profile, "ncl2"_sig);
    if (!list)
        return {};
    auto pipeline = pipeline_of(ctx, new_named_colour_stage(ctx, *list, target));
    // With the device as target, the conversion to version 4 Lab is added only if the device space
    // is itself Lab.
    const bool gives_lab = target == NamedColourStage::Target::pcs || profile.header.colour_space == lab;
    return keep_if(pipeline && (!gives_lab || pipeline->push_back(cmsNewLabV2ToV4Stage(ctx))), pipeline);
}

/// Such a profile stores the white of the display itself, although its colorants are adapted to D50.
bool is_version_2_display(const cmsProfileHandle &profile)
{
    return !profile.is_version_4() && profile.header.device_class == "mntr"_sig;
}

} // namespace

cmsSignature lut_tag(Direction direction, cmsIntent intent)
{
    // The absolute intent shares the relative table, so intent 3 on input gives "A2B1".
    if (intent == CMS_INTENT_ABSOLUTE_COLORIMETRIC)
        intent = CMS_INTENT_RELATIVE_COLORIMETRIC;
    return (direction == Direction::input ? "A2B0"_sig : "B2A0"_sig) + intent;
}

Owner<cmsPipelineRecord> cmsInputPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    if (profile.header.device_class == "nmcl"_sig)
        return named_colour_pipeline(ctx, profile, NamedColourStage::Target::pcs);
    return device_pipeline(ctx, profile, Direction::input, intent);
}

Owner<cmsPipelineRecord> cmsOutputPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    return device_pipeline(ctx, profile, Direction::output, intent);
}

Owner<cmsPipelineRecord> cmsDeviceLinkPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    if (!is_icc_intent(intent))
        return {};
    if (profile.header.device_class == "nmcl"_sig)
        return named_colour_pipeline(ctx, profile, NamedColourStage::Target::device);

    const Ends ends = ends_of(profile, Direction::input);
    // Unlike `device_pipeline`, this falls back to the perceptual float tag before looking at
    // tables. Relative colorimetric tries D2B1, D2B0, A2B1 and then A2B0.
    for (const cmsIntent candidate : {intent, CMS_INTENT_PERCEPTUAL})
        if (const cmsSignature tag = float_tag(Direction::input, candidate); cmsHasTag(profile, tag))
            return float_pipeline(ctx, profile, tag, ends);
    if (const cmsSignature tag = present_lut_tag(profile, Direction::input, intent))
        return lut_pipeline(ctx, profile, tag, {ends, ends.to == lab, true});
    return {};
}

cmsXYZ cmsMediaWhitePoint(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    const auto *white = load_tag<cmsXYZ>(ctx, profile, "wtpt"_sig);
    return white && !is_version_2_display(profile) ? *white : cmsD50;
}

cmsMat3 cmsAdaptationToD50(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    if (const auto *stored = load_tag<cmsMat3>(ctx, profile, "chad"_sig))
        return *stored;
    // Without a stored matrix, only a version 2 display has its adaptation computed from its
    // white. Others, and whites for which no adaptation can be made, get the identity.
    const auto *white = is_version_2_display(profile) ? load_tag<cmsXYZ>(ctx, profile, "wtpt"_sig) : nullptr;
    return white ? cmsBradfordAdaptation(*white, cmsD50).value_or(cmsMat3Identity) : cmsMat3Identity;
}

std::optional<cmsMat3> cmsColorantMatrix(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    cmsMat3 matrix;
    for (size_t column = 0; column < 3; ++column) {
        const auto *colorant = load_tag<cmsXYZ>(ctx, profile, colorant_tags[column]);
        if (!colorant)
            return std::nullopt;
        // The matrix is stored by rows, so each colorant fills a column: red goes to elements 0, 3
        // and 6, green to 1, 4 and 7.
        matrix[column] = colorant->X;
        matrix[3 + column] = colorant->Y;
        matrix[6 + column] = colorant->Z;
    }
    return matrix;
}

// Tests presence only; a tag that exists may still fail to load when the pipeline is built.
bool cmsHasMatrixShaper(cmsProfileHandle &profile)
{
    const auto is_present = [&](cmsSignature tag) { return cmsHasTag(profile, tag); };
    if (profile.header.colour_space == "GRAY"_sig)
        return is_present("kTRC"_sig);
    return profile.header.colour_space == "RGB "_sig &&
           std::all_of(colorant_tags.begin(), colorant_tags.end(), is_present) &&
           std::all_of(shaper_tags.begin(), shaper_tags.end(), is_present);
}

bool cmsForceTrilinear(cmsEngineContext *ctx, cmsPipelineRecord &pipeline)
{
    for (cmsStageRecord *stage : pipeline.stages()) {
        if (auto *clut = stage->as<cmsClutData>()) {
            // The flag has to be set before `cmsSetInterpolator` is called with these parameters.
            // The pipeline is changed in place, and a failure leaves earlier tables already
            // switched, so `lut_pipeline` works on a copy and drops it.
            clut->interpolation.flags |= CMS_INTERP_TRILINEAR;
            if (!cmsSetInterpolator(ctx, clut->interpolation))
                return false;
        }
    }
    return true;
}

} // namespace kx::cms
