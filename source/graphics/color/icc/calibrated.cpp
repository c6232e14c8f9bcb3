// Calibrated colour spaces.

#include "graphics/color/icc/calibration.h"
#include "graphics/color/icc/icc.h"
#include "graphics/refs.h"
#include "runtime/memory.h"

#include <algorithm>

namespace {

kx_cal_colorspace_data &calibration_of(const kx_colorspace &cs)
{
    return *static_cast<kx_cal_colorspace_data *>(cs.data);
}

// Serves as the drop callback of the space. The profile may still be null here, when no conversion
// ever asked for it, and kx_drop_icc_profile ignores that.
void drop_calibration(kx_context *ctx, kx_colorspace *cs)
{
    kx_drop_icc_profile(ctx, calibration_of(*cs).profile);
    kx_free(ctx, cs->data);
}

// The lock covers only the read. The pointer stays good after it is released, because a profile
// once set is not replaced while the space lives.
const kx_icc_profile *published_profile(kx_context *ctx, const kx_cal_colorspace_data &cal)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    return cal.profile;
}

/// Takes the profile over unless another thread was first.
const kx_icc_profile *publish_profile(kx_context *ctx, kx_cal_colorspace_data &cal, kx::Ref<kx_icc_profile> &profile)
{
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    // When two threads have each built a profile, the first one in is kept. The later thread's
    // stays in its Ref, which releases it, and both return the same pointer.
    if (!cal.profile)
        cal.profile = profile.release();
    return cal.profile;
}

// Borrows the profile of the device space with as many components: 1 finds gray, 3 finds RGB and 4
// finds CMYK.
const kx_icc_profile *device_profile(kx_context *ctx, int n)
{
    for (const kx_colorspace *device : {kx_device_gray(ctx), kx_device_rgb(ctx), kx_device_cmyk(ctx)}) {
        if (device->n == n)
            return kx::icc_profile_of(device);
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "Poorly formed Cal color space");
}

} // namespace

const kx_icc_profile *kx::calibration_profile_of(kx_context *ctx, const kx_colorspace &cs)
{
    kx_cal_colorspace_data &cal = calibration_of(cs);
    if (const kx_icc_profile *profile = published_profile(ctx, cal))
        return profile;

    // Built with no lock held, since opening the profile calls the engine, which may take locks of
    // its own. The price is that two threads may both do the work.
    const Ref bytes{ctx, kx_new_icc_data_from_cal_colorspace(ctx, cal)};
    auto profile = open_icc_profile(ctx, bytes.get(), false);
    return profile->handle ? publish_profile(ctx, cal, profile) : device_profile(ctx, cal.n);
}

kx_colorspace *kx_new_cal_colorspace(kx_context *ctx, const char *name, const float white_point[3],
                                     const float black_point[3], const float *gamma, const float *matrix)
{
    auto cal = kx::make_owned<kx_cal_colorspace_data>(ctx);
    cal->n = matrix ? 3 : 1;
    std::copy_n(white_point, 3, cal->white_point.begin());
    std::copy_n(black_point, 3, cal->black_point.begin());
    std::copy_n(gamma, cal->n, cal->gamma.begin());
    // Each component takes three consecutive floats, so the second one's X, Y and Z are matrix[3]
    // to matrix[5].
    for (size_t i = 0; matrix && i < cal->primaries.size(); ++i)
        std::copy_n(matrix + 3 * i, 3, cal->primaries[i].begin());

    const kx_colorspace_kind kind = matrix ? KX_COLORSPACE_RGB : KX_COLORSPACE_GRAY;
    kx_colorspace *cs = kx_new_colorspace(ctx, name, kind, KX_COLORSPACE_IS_CAL, cal->n, nullptr, nullptr, nullptr,
                                          nullptr, drop_calibration, nullptr, sizeof *cal);
    // Ownership moves only once the space exists. If making it throws, `cal` still frees the
    // parameters.
    cs->data = cal.release();
    return cs;
}
