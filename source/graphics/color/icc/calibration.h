// The parameters of CalGray and CalRGB spaces (ISO 32000-1, 8.6.5), and the ICC profile that stands for them.
#pragma once

#include "kelvo/color_engine.h"

#include <array>

struct kx_cal_colorspace_data {
    std::array<float, 3> white_point;
    std::array<float, 3> black_point;
    std::array<float, 3> gamma;
    std::array<std::array<float, 3>, 3> primaries; ///< X, Y and Z of each component; CalRGB only.
    int n;
    kx_icc_profile *profile; ///< Null until first needed; guarded by KX_LOCK_MEMORY.
};

/// A new version 2 input profile for the parameters.
kx_buffer *kx_new_icc_data_from_cal_colorspace(kx_context *ctx, const kx_cal_colorspace_data &cal);
