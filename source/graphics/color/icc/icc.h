// The profiles behind ICC-backed and calibrated spaces.
#pragma once

#include "kelvo/color_engine.h"
#include "runtime/ref.h"

#include <array>

/// Closes the profile and frees its record. Null is ignored.
void kx_drop_icc_profile(kx_context *ctx, kx_icc_profile *profile);
KX_DROPPED_BY(kx_icc_profile, kx_drop_icc_profile)

namespace kx {

/// Makes the record of the profile in `bytes` and has the engine, if there is one, open it. Throws when it refuses.
/// `digest`, when given, is the MD5 digest of `bytes`, which is otherwise worked out.
Ref<kx_icc_profile> open_icc_profile(kx_context *ctx, kx_buffer *bytes, bool bgr,
                                     const std::array<unsigned char, 16> *digest = nullptr);

/// The profile of an ICC-backed space; null for any other.
const kx_icc_profile *icc_profile_of(const kx_colorspace *cs);

/// The profile of a calibrated space, which is made on first need.
const kx_icc_profile *calibration_profile_of(kx_context *ctx, const kx_colorspace &cs);

} // namespace kx
