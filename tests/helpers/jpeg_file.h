// JPEG files made by libjpeg itself, for tests of the readers and filters that decode them, and for benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kx::test {

/// (code, contents) of a marker that follows the header.
using JpegMarkers = std::vector<std::pair<int, std::string>>;

/// A JPEG file of width x height pixels and n components (gray, RGB or CMYK) from `samples`, row after row. A quality
/// of 0 keeps libjpeg's default.
std::string jpeg_of(int width, int height, int n, const unsigned char *samples, int quality = 0,
                    const JpegMarkers &markers = {});

/// A JPEG file of side x side pixels in which every sample is `value`.
std::string flat_jpeg(int side, int n, unsigned char value, const JpegMarkers &markers = {});

} // namespace kx::test
