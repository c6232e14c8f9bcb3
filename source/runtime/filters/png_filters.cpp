/*
 * Undoes PNG's row filters in place, adding to each byte a prediction from its decoded neighbours,
 * modulo 256. The entry point picks the filter; all but "up" then go on to a loop made for the
 * pixel size, or to a general one. Rows must be decoded from the top down, since `above` has to be
 * decoded already.
 */
#include "runtime/filters/png_filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kx {
namespace {

enum class PngFilter { none, sub, up, average, paeth };

template <PngFilter Type>
int predict(int left, int above, int corner)
{
    if constexpr (Type == PngFilter::sub) {
        return left;
    } else if constexpr (Type == PngFilter::average) {
        return (left + above) >> 1;
    } else {
        // Each distance is from left + above - corner, simplified. For left 10, above 20 and
        // corner 12 they are 8, 2 and 6, so above wins; ties go to left, then above.
        const int left_distance = std::abs(above - corner);
        const int above_distance = std::abs(left - corner);
        const int corner_distance = std::abs(left + above - 2 * corner);
        const int other = above_distance <= corner_distance ? above : corner;
        return left_distance <= std::min(above_distance, corner_distance) ? left : other;
    }
}

/// From `start` on, for pixels of any size.
template <PngFilter Type>
void unfilter_bytes(MutableBytes row, const uint8_t *above, size_t pixel_size, size_t start)
{
    for (size_t i = start; i < row.size(); ++i) {
        const bool has_left = i >= pixel_size;
        row[i] += predict<Type>(has_left ? row[i - pixel_size] : 0, above[i], has_left ? above[i - pixel_size] : 0);
    }
}

/// With the pixel's size known, its neighbours stay in registers.
template <PngFilter Type, size_t PixelSize>
void unfilter_pixels(MutableBytes row, const uint8_t *above)
{
    // Zeros stand in for the neighbours that the first pixel lacks.
    std::array<uint8_t, PixelSize> left{}, corner{};
    size_t at = 0;
    for (; at + PixelSize <= row.size(); at += PixelSize) {
#pragma GCC unroll 4
        for (size_t k = 0; k < PixelSize; ++k) {
            const uint8_t up = above[at + k];
            left[k] = static_cast<uint8_t>(row[at + k] + predict<Type>(left[k], up, corner[k]));
            row[at + k] = left[k];
            corner[k] = up;
        }
    }
    // Finishes a row that ends inside a pixel: of 10 bytes in 3-byte pixels, the last one is left
    // for this.
    unfilter_bytes<Type>(row, above, PixelSize, at);
}

template <PngFilter Type>
void unfilter(MutableBytes row, const uint8_t *above, size_t pixel_size)
{
    switch (pixel_size) {
    case 1:
        return unfilter_pixels<Type, 1>(row, above);
    case 2:
        return unfilter_pixels<Type, 2>(row, above);
    case 3:
        return unfilter_pixels<Type, 3>(row, above);
    case 4:
        return unfilter_pixels<Type, 4>(row, above);
    default:
        return unfilter_bytes<Type>(row, above, pixel_size, 0);
    }
}

} // namespace

bool unfilter_png_row(int type, MutableBytes row, const uint8_t *above, size_t bytes_per_pixel)
{
    // The enumerators stand in the order of PNG's filter numbers, 0 to 4; another number leaves
    // the row untouched and answers false.
    switch (static_cast<PngFilter>(type)) {
    case PngFilter::none:
        return true;
    case PngFilter::sub:
        unfilter<PngFilter::sub>(row, above, bytes_per_pixel);
        return true;
    case PngFilter::up:
        std::transform(row.begin(), row.end(), above, row.begin(), [](uint8_t byte, uint8_t up) { return byte + up; });
        return true;
    case PngFilter::average:
        unfilter<PngFilter::average>(row, above, bytes_per_pixel);
        return true;
    case PngFilter::paeth:
        unfilter<PngFilter::paeth>(row, above, bytes_per_pixel);
        return true;
    }
    return false;
}

} // namespace kx
