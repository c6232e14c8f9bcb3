/*
 * Builds profiles in memory, each starting from the RGB shell, which sets version, class, spaces,
 * texts and optionally the white. The two Lab identities take that shell, overwrite its header
 * fields and description, and add a pipeline under A2B0. Any step that fails makes the whole
 * construction return an empty owner, so a caller does not receive a half-filled profile.
 */
#include "cms/profile/built_in.h"

#include "cms/math/white_point.h"
#include "cms/pipeline/pipeline.h"

namespace kx::cms {
namespace {

bool store_text(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, std::u16string_view characters)
{
    const auto text = cmsNewLocalizedText(ctx);
    return text && cmsSetLocalizedWide(ctx, *text, characters) && cmsStoreTag(ctx, profile, tag, text.get());
}

// The media white is written as D50 whatever `white` is. The given white survives only through the
// "chad" matrix, which maps it to D50 and which `cmsAdaptationToD50` reads back. Without an
// adaptation neither tag is written.
bool store_white(cmsEngineContext *ctx, cmsProfileHandle &profile, const cmsxyY &white)
{
    const auto adaptation = cmsBradfordAdaptation(to_xyz(white), cmsD50);
    return adaptation && cmsStoreTag(ctx, profile, "wtpt"_sig, &cmsD50) &&
           cmsStoreTag(ctx, profile, "chad"_sig, adaptation->data());
}

Owner<cmsProfileHandle> new_lab_identity(cmsEngineContext *ctx, double version, Owner<cmsStageRecord> identity)
{
    auto profile = cmsNewRgbProfileShell(ctx, to_xyy(cmsD50));
    const auto pipeline = pipeline_of(ctx, std::move(identity));
    if (!profile || !pipeline)
        return {};
    // These assignments must follow the shell's creation, because the shell has already set
    // version 4.3, class "mntr" and the spaces RGB and XYZ.
    cmsStoreVersion(*profile, version);
    profile->header.device_class = "abst"_sig;
    profile->header.colour_space = profile->header.pcs = "Lab "_sig;
    // Storing the texts again puts this description in place of the shell's "RGB built-in".
    return keep_if(cmsSetDescriptionTags(ctx, *profile, u"Lab identity built-in") &&
                       cmsStoreTag(ctx, *profile, "A2B0"_sig, pipeline.get()),
                   profile);
}

} // namespace

bool cmsSetDescriptionTags(cmsEngineContext *ctx, cmsProfileHandle &profile, std::u16string_view description)
{
    return store_text(ctx, profile, "desc"_sig, description) &&
           store_text(ctx, profile, "cprt"_sig, u"No copyright, use freely");
}

Owner<cmsProfileHandle> cmsNewRgbProfileShell(cmsEngineContext *ctx, const std::optional<cmsxyY> &white)
{
    auto profile = cmsNewProfile(ctx);
    if (!profile)
        return {};
    cmsStoreVersion(*profile, 4.3);
    profile->header.device_class = "mntr"_sig;
    profile->header.colour_space = "RGB "_sig;
    profile->header.pcs = "XYZ "_sig;
    // Without a white, neither "wtpt" nor "chad" is stored, and that still counts as success.
    return keep_if(cmsSetDescriptionTags(ctx, *profile, u"RGB built-in") &&
                       (!white || store_white(ctx, *profile, *white)),
                   profile);
}

Owner<cmsProfileHandle> cmsNewLabIdentityV2(cmsEngineContext *ctx)
{
    return new_lab_identity(ctx, 2.1, cmsNewIdentityClutStage(ctx));
}

Owner<cmsProfileHandle> cmsNewLabIdentityV4(cmsEngineContext *ctx)
{
    return new_lab_identity(ctx, 4.3, cmsNewIdentityStage(ctx, 3));
}

} // namespace kx::cms
