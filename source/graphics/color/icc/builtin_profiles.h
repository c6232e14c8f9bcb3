// The ICC profiles of the device spaces, which resources/profiles generates.
#pragma once

#include <array>
#include <string_view>

namespace kx {

extern const std::string_view builtin_gray_profile;
extern const std::string_view builtin_rgb_profile;
extern const std::string_view builtin_cmyk_profile;
extern const std::string_view builtin_lab_profile;

/// Their MD5 digests, which identify a profile in the keys of colour links.
extern const std::array<unsigned char, 16> builtin_gray_profile_digest;
extern const std::array<unsigned char, 16> builtin_rgb_profile_digest;
extern const std::array<unsigned char, 16> builtin_cmyk_profile_digest;
extern const std::array<unsigned char, 16> builtin_lab_profile_digest;

} // namespace kx
