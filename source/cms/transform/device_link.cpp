// Turning a transform back into a profile.
#include "cms/profile/built_in.h"
#include "cms/transform/transform.h"

namespace kx::cms {
namespace {

/// Whether a tag in a profile of that version can hold the pipeline as it is.
bool cmsFindLutShape(const cmsPipelineRecord &pipeline, bool is_version_4, cmsSignature tag)
{
    constexpr cmsStageType curves = cmsStageType::curves, matrix = cmsStageType::matrix, clut = cmsStageType::clut;
    const auto is = [&](auto... types) { return cmsMatchStages(pipeline, std::array{types...}); };
    if (is(curves, clut, curves))
        return true;
    if (!is_version_4)
        return is(matrix, curves, clut, curves) || is(curves, clut);
    if (is(curves) || is(curves, matrix, curves))
        return true;
    return tag == "A2B0"_sig ? is(curves, clut, curves, matrix, curves) : is(curves, matrix, curves, clut, curves);
}

/// Puts identity curves at each end that has none.
bool enclose_in_curves(cmsEngineContext *ctx, cmsPipelineRecord &pipeline)
{
    const auto has_curves = [&](bool at_back) {
        return StageCursor{pipeline}.take<cmsCurveSetData>(at_back) != nullptr;
    };
    return (has_curves(false) || pipeline.push_front(cmsNewIdentityStage(ctx, pipeline.inputs()))) &&
           (has_curves(true) || pipeline.push_back(cmsNewIdentityStage(ctx, pipeline.outputs())));
}

/// The transform's pipeline in a shape that the tag can hold, resampled only if it has to be.
Owner<cmsPipelineRecord> storable_pipeline(cmsEngineContext *ctx, const cmsTransformHandle &transform,
                                           bool is_version_4, cmsSignature tag, cmsTransformFlags flags)
{
    Conversion link{cmsDupPipeline(ctx, *transform.pipeline), transform.intent, word_format(transform.entry_space),
                    word_format(transform.exit_space), flags};
    if (!link.pipeline)
        return {};
    if (!is_version_4 &&
        ((transform.entry_space == "Lab "_sig && !link.pipeline->push_front(cmsNewLabV2ToV4CurveStage(ctx))) ||
         (transform.exit_space == "Lab "_sig && !link.pipeline->push_back(cmsNewLabV4ToV2Stage(ctx)))))
        return {};

    const auto fits = [&] { return cmsFindLutShape(*link.pipeline, is_version_4, tag); };
    if (flags & CMS_FLAG_FORCE_CLUT || !fits())
        cmsRunOptimisations(ctx, link);
    if (!fits()) {
        link.flags |= CMS_FLAG_FORCE_CLUT;
        cmsRunOptimisations(ctx, link);
        if (!enclose_in_curves(ctx, *link.pipeline) || !fits())
            return {};
    }
    link.pipeline->save_as_8_bit = flags & CMS_FLAG_8_BIT_DEVICE_LINK;
    return std::move(link.pipeline);
}

void cmsSetDeviceLinkClass(ProfileHeader &header, cmsSpaceSignature entry, cmsSpaceSignature exit,
                           cmsTransformFlags flags)
{
    header.device_class = "link"_sig;
    header.colour_space = entry;
    header.pcs = exit;
    if (!(flags & CMS_FLAG_GUESS_DEVICE_CLASS))
        return;
    if (is_connection_space(exit)) {
        header.device_class = is_connection_space(entry) ? "abst"_sig : "scnr"_sig;
    } else if (is_connection_space(entry)) {
        header.device_class = "prtr"_sig;
        std::swap(header.colour_space, header.pcs);
    }
}

bool cmsStoreSequenceTags(cmsEngineContext *ctx, cmsProfileHandle &profile, const cmsProfileSequence &sequence)
{
    return cmsStoreTag(ctx, profile, "pseq"_sig, &sequence) &&
           (!profile.is_version_4() || cmsStoreTag(ctx, profile, "psid"_sig, &sequence));
}

/// Stores the colorants, the sequence and the white of the chain that the transform was made from.
bool store_origins(cmsEngineContext *ctx, cmsProfileHandle &profile, const cmsTransformHandle &transform)
{
    const cmsSignature device_class = profile.header.device_class;
    const auto store_if_any = [&](cmsSignature tag, const void *value) {
        return !value || cmsStoreTag(ctx, profile, tag, value);
    };
    return store_if_any("clrt"_sig, transform.input_colorants.get()) &&
           store_if_any("clot"_sig, transform.output_colorants.get()) &&
           (device_class != "link"_sig || !transform.sequence ||
            cmsStoreSequenceTags(ctx, profile, *transform.sequence)) &&
           cmsStoreTag(ctx, profile, "wtpt"_sig,
                       device_class == "scnr"_sig ? &transform.entry_white : &transform.exit_white);
}

Owner<cmsProfileHandle> table_device_link(cmsEngineContext *ctx, const cmsTransformHandle &transform, double version,
                                          cmsTransformFlags flags)
{
    auto profile = cmsNewProfile(ctx);
    if (!profile)
        return {};
    cmsStoreVersion(*profile, version);
    cmsSetDeviceLinkClass(profile->header, transform.entry_space, transform.exit_space, flags);
    profile->header.rendering_intent = transform.intent;

    const cmsSignature tag = profile->is_printer() ? "B2A0"_sig : "A2B0"_sig;
    const auto pipeline = storable_pipeline(ctx, transform, profile->is_version_4(), tag, flags);
    return keep_if(pipeline && cmsSetDescriptionTags(ctx, *profile, u"devicelink") &&
                       cmsStoreTag(ctx, *profile, tag, pipeline.get()) && store_origins(ctx, *profile, transform),
                   profile);
}

/// A named-colour profile whose device values are what the transform makes of each colour.
Owner<cmsProfileHandle> cmsColorNameDeviceLink(cmsEngineContext *ctx, cmsTransformHandle &transform,
                                               const cmsColorNameList &names)
{
    auto profile = cmsNewProfile(ctx);
    const auto list = duplicate(ctx, names);
    if (!profile || !list || !cmsChangeBuffersFormat(ctx, transform, word_format(transform.exit_space)))
        return {};
    profile->header.device_class = "nmcl"_sig;
    profile->header.colour_space = transform.exit_space;
    profile->header.pcs = "Lab "_sig;

    list->colorants = transform.pipeline->outputs();
    for (size_t i = 0; i < list->colours.size(); ++i) {
        const auto index = static_cast<Word>(i);
        list->colours[i].device = convert_pixel<Pixel<Word>>(ctx, transform, &index);
    }
    return keep_if(cmsSetDescriptionTags(ctx, *profile, u"Named color devicelink") &&
                       cmsStoreTag(ctx, *profile, "ncl2"_sig, list.get()),
                   profile);
}

} // namespace

cmsProfileHandle *cmsTransform2DeviceLink(cmsEngineContext *ctx, cmsTransformHandle *transform, double version,
                                          cmsTransformFlags flags)
{
    if (!transform || !transform->pipeline)
        return nullptr;
    const RefusalWatch refusals{ctx};
    const auto *named = StageCursor{*transform->pipeline}.take<NamedColourStage>();
    return unless_refused(ctx, refusals,
                          named ? cmsColorNameDeviceLink(ctx, *transform, *named->list)
                                : table_device_link(ctx, *transform, version, flags));
}

} // namespace kx::cms
