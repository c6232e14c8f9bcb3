// Profiles made from formulas, and the same formulas in double precision to judge the engine by.
#pragma once

#include <functional>
#include <vector>

#include "cms/pipeline/pipeline.h"
#include "cms/profile/profile.h"

namespace kx::cms::test {

using Profile = Owner<cmsProfileHandle>;
using Values = std::vector<double>;
using Function = std::function<Values(const Values &)>;

/// A device with channels from 0 to 1, and its colours as XYZ relative to its white.
struct Device {
    cmsSpaceSignature space;
    std::function<Vec3(const Values &)> to_xyz;
    std::function<Values(const Vec3 &)> from_xyz;
    Vec3 white;
    std::function<Profile(cmsEngineContext *, double version)> make_profile;
    bool is_shaper = true;

    size_t channels() const { return cmsSpaceChannelCount(nullptr, space); }
};

Device srgb();     ///< IEC 61966-2-1.
Device wide_rgb(); ///< Wide primaries, gamma 1.8.
Device gray();     ///< Gamma 2.25.
Device press();    ///< CMYK tables, on yellowish paper, whose darkest colour has a lightness of 10.

Vec3 lab_of(const Vec3 &xyz);
Vec3 xyz_of(const Vec3 &lab);

Profile blank_profile(cmsEngineContext *ctx, double version, cmsSignature device_class, cmsSpaceSignature space,
                      cmsSpaceSignature pcs);

/// Identity curves around a table of a function on 0..1.
Owner<cmsPipelineRecord> tabulate(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs,
                                  const Function &function);

/// The bytes of a profile; empty when it cannot be saved.
std::vector<uint8_t> save(cmsEngineContext *ctx, cmsProfileHandle &profile);
Profile open(cmsEngineContext *ctx, const std::vector<uint8_t> &bytes);

} // namespace kx::cms::test
