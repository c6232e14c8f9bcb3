// The ICC profiles of the device spaces, which resources/profiles generates.
#pragma once

#include <string_view>

namespace kx {

extern const std::string_view builtin_gray_profile;
extern const std::string_view builtin_rgb_profile;
extern const std::string_view builtin_cmyk_profile;
extern const std::string_view builtin_lab_profile;

} // namespace kx
