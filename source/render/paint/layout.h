// What the painters know about pixels: their layout, fixed at compile time where it is common, and their arithmetic.
#pragma once

#include "graphics/pixel.h"
#include "kelvo/draw.h"
#include "support/constant.h"

#include <limits>

namespace kx {

/// A weight runs from 0 to this, so that applying one takes a shift instead of a division.
inline constexpr int full_weight = 256;

/// The weight of a coverage or alpha byte.
constexpr int expand(int byte)
{
    return byte + (byte >> 7);
}

// These two narrow to 16 bits, where their results always fit, to let loops over them use 16-bit vector lanes.

constexpr int scale(int byte, int weight)
{
    return static_cast<uint16_t>(byte * weight) >> 8;
}

/// Moves `from` towards `to` by a weight, rounding down.
constexpr uint8_t lerp(int to, int from, int weight)
{
    return static_cast<uint8_t>(static_cast<uint16_t>(to * weight + from * (full_weight - weight)) >> 8);
}

/// A premultiplied byte of a source with the given alpha, laid over that of the destination.
constexpr uint8_t over(int source, int source_alpha, int dest)
{
    return static_cast<uint8_t>(source + scale(dest, full_weight - expand(source_alpha)));
}

/// The pixels of a destination, as known at run time.
struct PixelFormat {
    int colors; ///< Process and spot components.
    bool alpha;
    kx_overprint_mask retained = 0;

    constexpr int size() const { return colors + alpha; }
};

inline constexpr PixelFormat mask_format{0, true};

constexpr PixelFormat format_of(const kx_pixmap &pix, kx_overprint_mask overprint = 0)
{
    return {pix.n - pix.alpha, pix.alpha != 0, overprint};
}

/// A common format, without overprint. Loops over its components unroll.
template <int Colors, bool Alpha>
struct FixedLayout {
    static constexpr bool fixed = true;
    static constexpr bool alpha = Alpha;

    constexpr explicit FixedLayout(PixelFormat) {}
    static constexpr int colors() { return Colors; }
    static constexpr int size() { return Colors + Alpha; }
    static constexpr bool writes(int) { return true; }
};

/// Any format.
template <bool Alpha>
class AnyLayout {
public:
    static constexpr bool fixed = false;
    static constexpr bool alpha = Alpha;

    constexpr explicit AnyLayout(PixelFormat format) : format_{format} {}
    constexpr int colors() const { return format_.colors; }
    constexpr int size() const { return format_.colors + Alpha; }
    constexpr bool writes(int component) const
    {
        return component >= std::numeric_limits<kx_overprint_mask>::digits || !(format_.retained >> component & 1);
    }

private:
    PixelFormat format_;
};

/// Calls `visit` with a flag as a compile-time constant.
constexpr auto with_flag(bool flag, auto visit)
{
    return flag ? visit(std::true_type{}) : visit(std::false_type{});
}

/// Calls `visit` with the most specific layout of a format.
constexpr auto with_layout(PixelFormat format, auto visit)
{
    if (format.colors == 0 && format.alpha)
        return visit(FixedLayout<0, true>{format});

    return with_flag(format.alpha, [&]<bool Alpha>(std::bool_constant<Alpha>) {
        switch (format.retained == 0 ? format.colors : 0) {
        case 1:
            return visit(FixedLayout<1, Alpha>{format});
        case 3:
            return visit(FixedLayout<3, Alpha>{format});
        case 4:
            return visit(FixedLayout<4, Alpha>{format});
        default:
            return visit(AnyLayout<Alpha>{format});
        }
    });
}

/// Calls `visit` with the number of bytes in a pixel as a compile-time constant, or with 0 for an uncommon one.
constexpr auto with_pixel_size(int size, auto visit)
{
    return with_constant<1, 2, 3, 4>(size, visit);
}

/// The part of `box`, which may be infinite, that all the pixmaps cover.
kx_irect overlap(kx_irect box, const auto &...pixmaps)
{
    ((box = kx_intersect_irect(box, kx_pixmap_bbox_no_ctx(&pixmaps))), ...);
    return box;
}

/// Calls `visit` for each row of that overlap, with its width and its first pixel in each pixmap.
void for_each_row(kx_irect box, auto visit, const auto &...pixmaps)
{
    box = overlap(box, pixmaps...);
    if (kx_is_empty_irect(box))
        return;
    for (int y = box.y0; y < box.y1; ++y)
        visit(box.x1 - box.x0, pixel_at(pixmaps, box.x0, y)...);
}

} // namespace kx
