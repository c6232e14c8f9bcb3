// Finding the darkest colour of a profile, for black-point compensation (ISO 18619).
#pragma once

#include <optional>

#include "cms/profile/profile.h"

namespace kx::cms {

/// Whether the intent's tables work on the reference medium of version 4, whose black is not zero.
bool has_reference_black(const cmsProfileHandle &profile, cmsIntent intent);

/// The darkest colour that the profile delivers as a source.
std::optional<cmsXYZ> cmsSourceBlackPoint(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent);

/// The darkest colour that the profile renders as a destination.
std::optional<cmsXYZ> cmsDestinationBlackPoint(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent);

} // namespace kx::cms
