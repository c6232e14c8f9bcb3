// JPEG files made by libjpeg itself, for tests of the readers and filters that decode them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kx::test {

/// A JPEG file of side x side pixels and n components (gray, RGB or CMYK) in which every sample is `value`, with the
/// markers given as (code, contents) after the header.
std::string flat_jpeg(int side, int n, unsigned char value,
                      const std::vector<std::pair<int, std::string>> &markers = {});

} // namespace kx::test
