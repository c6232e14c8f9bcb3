// The strips and tiles of a TIFF image.
#pragma once

#include "graphics/readers/tiff/directory.h"
#include "runtime/vector.h"

namespace kx::tiff {

/// The bytes of a row of the image.
size_t row_size(const Directory &image);

/// All rows of the image, with big-endian samples, no differencing and no subsampling. The image must have passed the
/// checks of its size and depth.
Vector<uint8_t> read_samples(kx_context *ctx, const Directory &image);

} // namespace kx::tiff
