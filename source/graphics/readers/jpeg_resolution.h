// The resolutions that the application markers of a JPEG file can state. Each function takes a marker's data.
#pragma once

#include "graphics/readers/reader.h"

#include <optional>

namespace kx {

/// From APP1. An unknown unit gives zeros.
std::optional<Resolution> exif_resolution(Bytes marker);

/// From APP13.
std::optional<Resolution> photoshop_resolution(Bytes marker);

} // namespace kx
