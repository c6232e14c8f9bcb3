// The layout of the pixels on one side of a transform.
#pragma once

#include <cstdint>

namespace kx::cms {

/// A PixelFormat packed into 32 bits.
using cmsFormatWord = uint32_t;

enum class cmsSpaceCode : uint32_t {
    any = 0,
    gray = 3,
    rgb = 4,
    cmy = 5,
    cmyk = 6,
    ycbcr = 7,
    luv = 8,
    xyz = 9,
    lab = 10,
    luvk = 11,
    hsv = 12,
    hls = 13,
    yxy = 14,
    one_colour = 15, ///< The spaces of two to fourteen colours follow in order.
    five_colours = 19,
    fifteen_colours = 29,
    lab_v2 = 30, ///< Lab in the encoding of version 2 profiles.
};

/// The fields of a format word, for example `PixelFormat{.bytes = 1, .channels = 3, .extras = 1}.word()`.
struct PixelFormat {
    uint32_t bytes = 0;    ///< Per sample; 0 stands for 8.
    uint32_t channels = 0; ///< Colour channels, at most 15.
    bool reverse = false;  ///< The whole pixel, extras included, lies backwards in memory.
    bool swap16 = false;   ///< The bytes of 16-bit samples are exchanged.
    bool planar = false;
    bool inverted = false;    ///< A sample holds its maximum minus the value.
    bool extra_first = false; ///< The extras move to the other end; without extras the colours rotate by one.
    cmsSpaceCode space = cmsSpaceCode::any;
    bool optimised = false; ///< Set by the engine on an output whose words are already rounded to bytes.
    bool floating = false;
    uint32_t extras = 0; ///< Alpha and spot channels, at most `max_extras`; carried but not converted.

    static constexpr uint32_t max_extras = 63;

    static constexpr PixelFormat from_word(cmsFormatWord word)
    {
        const auto flag = [word](unsigned bit) { return (word >> bit & 1) != 0; };
        return {.bytes = word & 7,
                .channels = word >> 3 & 15,
                .reverse = flag(7),
                .swap16 = flag(8),
                .planar = flag(9),
                .inverted = flag(10),
                .extra_first = flag(11),
                .space = static_cast<cmsSpaceCode>(word >> 12 & 31),
                .optimised = flag(17),
                .floating = flag(18),
                .extras = word >> 19 & max_extras};
    }

    constexpr cmsFormatWord word() const
    {
        const auto flag = [](bool set, unsigned bit) { return cmsFormatWord{set} << bit; };
        return (bytes & 7) | (channels & 15) << 3 | flag(reverse, 7) | flag(swap16, 8) | flag(planar, 9) |
               flag(inverted, 10) | flag(extra_first, 11) | static_cast<cmsFormatWord>(space) << 12 |
               flag(optimised, 17) | flag(floating, 18) | (extras & max_extras) << 19;
    }

    constexpr uint32_t sample_size() const { return bytes == 0 ? 8 : bytes; }
    constexpr uint32_t pixel_size() const { return (channels + extras) * sample_size(); }

    /// Whether the extras lie before the colours in memory.
    constexpr bool extras_lead() const { return reverse != extra_first; }

    constexpr bool operator==(const PixelFormat &) const = default;
};

} // namespace kx::cms
