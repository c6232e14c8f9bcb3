// Profiles that the engine makes rather than reads.
#pragma once

#include <optional>

#include "cms/profile/profile.h"

namespace kx::cms {

/// A version 4.3 RGB display profile with its texts and, if given, its white, but without colorants or curves.
Owner<cmsProfileHandle> cmsNewRgbProfileShell(cmsEngineContext *ctx, const std::optional<cmsxyY> &white);

// Abstract profiles that leave Lab as it is. They let a chain start or end in Lab.
Owner<cmsProfileHandle> cmsNewLabIdentityV2(cmsEngineContext *ctx);
Owner<cmsProfileHandle> cmsNewLabIdentityV4(cmsEngineContext *ctx);

/// Stores a description and the copyright text of made profiles.
bool cmsSetDescriptionTags(cmsEngineContext *ctx, cmsProfileHandle &profile, std::u16string_view description);

} // namespace kx::cms
