// White points, colour temperatures and chromatic adaptation.
#pragma once

#include <optional>

#include "cms/math/matrix.h"

namespace kx::cms {

/// The CIE daylight of 4000 to 25000 kelvin. Any other temperature is reported to the default context.
std::optional<cmsxyY> cmsWhitePointFromTemp(double kelvin);

/// The correlated colour temperature in kelvin; nothing below about 1667.
std::optional<double> cmsTemperatureOfWhitePoint(const cmsxyY &white);

/// The matrix that takes colours seen under one white to those that look the same under another, by scaling the
/// responses of the given cones.
std::optional<cmsMat3> cmsConeAdaptation(const cmsMat3 &cones, const cmsXYZ &from, const cmsXYZ &to);
std::optional<cmsMat3> cmsBradfordAdaptation(const cmsXYZ &from, const cmsXYZ &to);

} // namespace kx::cms
