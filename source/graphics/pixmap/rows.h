// Walking the pixels of pixmaps in runs that are as long as their layout allows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "graphics/pixel.h"

namespace kx {

/// What each value of a sample becomes.
using SampleTable = std::array<uint8_t, 256>;

constexpr size_t pixel_count(const kx_pixmap &pix)
{
    return pix.w > 0 && pix.h > 0 ? static_cast<size_t>(pix.w) * static_cast<size_t>(pix.h) : 0;
}

/// A width or height after `l2factor` halvings, rounded up.
constexpr int reduced_extent(int extent, int l2factor)
{
    return static_cast<int>((extent + (int64_t{1} << l2factor) - 1) >> l2factor);
}

constexpr bool has_packed_rows(const kx_pixmap &pix)
{
    return pix.stride >= 0 && static_cast<size_t>(pix.stride) == row_bytes(pix);
}

/// Calls visit(dst_pixels, src_pixels, count) over two pixmaps of the same size.
template <typename Visit>
void for_each_run(const kx_pixmap &dst, const kx_pixmap &src, Visit &&visit)
{
    if (pixel_count(src) == 0)
        return;
    const int rows = has_packed_rows(dst) && has_packed_rows(src) ? 1 : src.h;
    const size_t count = pixel_count(src) / static_cast<size_t>(rows);
    for (int y = 0; y < rows; ++y)
        visit(row_of(dst, y), static_cast<const uint8_t *>(row_of(src, y)), count);
}

/// Calls visit(pixels, count).
template <typename Visit>
void for_each_run(const kx_pixmap &pix, Visit &&visit)
{
    for_each_run(pix, pix, [&](uint8_t *pixels, const uint8_t *, size_t count) { visit(pixels, count); });
}

/// Calls visit(dst_pixel, src_pixel) over two pixmaps of the same size.
template <typename Visit>
void for_each_pixel(const kx_pixmap &dst, const kx_pixmap &src, Visit &&visit)
{
    const int dst_n = dst.n;
    const int src_n = src.n;
    for_each_run(dst, src, [&](uint8_t *to, const uint8_t *from, size_t count) {
        for (; count > 0; --count, to += dst_n, from += src_n)
            visit(to, from);
    });
}

/// Calls visit(pixel).
template <typename Visit>
void for_each_pixel(const kx_pixmap &pix, Visit &&visit)
{
    for_each_pixel(pix, pix, [&](uint8_t *pixel, const uint8_t *) { visit(pixel); });
}

/// A record for the part of `pix` inside `area`, possibly empty. It borrows everything: never keep or drop it.
kx_pixmap view_of(const kx_pixmap &pix, kx_irect area);

/// Copies the pixels between two pixmaps of the same size and layout.
void copy_pixels(const kx_pixmap &dst, const kx_pixmap &src);

/// Replaces component k of every pixel through tables[k], for as many components as there are tables.
void map_components(const kx_pixmap &pix, std::span<const SampleTable> tables);

/// Makes the table of a function from sample to sample, limiting its results to 0..255.
template <typename Function>
SampleTable tabulate(Function &&function)
{
    SampleTable table;
    for (int sample = 0; sample < 256; ++sample)
        table[sample] = static_cast<uint8_t>(std::clamp<int64_t>(function(sample), 0, 255));
    return table;
}

} // namespace kx
