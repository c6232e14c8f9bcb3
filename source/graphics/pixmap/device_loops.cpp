/*
 * Converts 8-bit pixmaps between gray, RGB, BGR and CMYK in integer arithmetic, with one small
 * formula for each pair of layouts. device_loop picks the formula for a route, wrapped in
 * run_device_loop, which refuses to lose alpha and then lets convert_pixels walk the pixels. The
 * formulas see colorants only; spots and alpha are left to that loop. copy_colorants serves spaces
 * that need no formula, and may drop alpha because it skips the check for it.
 */
#include "graphics/pixmap/device_loops.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/color/cmyk_corners.h"
#include "graphics/pixmap/pixel_loop.h"
#include "kelvo/error.h"

namespace kx {
namespace {

// Where red lies in a pixel; blue lies at the other end.
enum Order { rgb = 0, bgr = 2 };

// The shares of red, green and blue in a gray, out of 255.
constexpr int red_share = 77;
constexpr int green_share = 150;
constexpr int blue_share = 28;

// The counts set the loop's steps and layout checks. With four colorants on either side,
// translucent pixels are divided by alpha before the formula and multiplied by it afterwards.
template <int from, int to>
struct DeviceFormula {
    static constexpr int src_colorants = from;
    static constexpr int dst_colorants = to;
    // Ink is counted down from white, which premultiplying does not leave in place.
    static constexpr bool is_linear = from != 4 && to != 4;
};

struct GrayToRgb : DeviceFormula<1, 3> {
    void operator()(uint8_t *dst, const uint8_t *src) const { dst[0] = dst[1] = dst[2] = src[0]; }
};

struct GrayToCmyk : DeviceFormula<1, 4> {
    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        dst[3] = 255 - src[0];
        dst[0] = dst[1] = dst[2] = 0;
    }
};

template <Order red>
struct RgbToGray : DeviceFormula<3, 1> {
    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        // The shares add up to 255, so adding 255 before the shift lets equal components keep
        // their value: 100, 100, 100 gives 25755 >> 8 = 100, and white stays 255.
        const int sum = red_share * src[red] + green_share * src[1] + blue_share * src[2 - red];
        dst[0] = static_cast<uint8_t>((sum + 255) >> 8);
    }
};

struct SwapRedAndBlue : DeviceFormula<3, 3> {
    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        // Saved first, so that dst and src may be the same pixel.
        const uint8_t first = src[0];
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = first;
    }
};

template <Order red>
struct RgbToCmyk : DeviceFormula<3, 4> {
    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        // The part common to all three becomes black ink: 200, 100, 50 gives inks 0, 100, 150 and
        // black 55.
        const uint8_t lightest = std::max({src[0], src[1], src[2]});
        dst[0] = lightest - src[red];
        dst[1] = lightest - src[1];
        dst[2] = lightest - src[2 - red];
        dst[3] = 255 - lightest;
    }
};

struct CmykToGray : DeviceFormula<4, 1> {
    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        // The three colour shares alone can reach 255, so black on top of them may pass it and the
        // sum is capped.
        const int ink = mul255(src[0], red_share) + mul255(src[1], green_share) + mul255(src[2], blue_share) + src[3];
        dst[0] = static_cast<uint8_t>(255 - std::min(ink, 255));
    }
};

/// The corner colours in 256ths.
constexpr auto fixed_corners = [] {
    std::array<std::array<uint32_t, 3>, 16> table{};
    for (size_t corner = 0; corner < table.size(); ++corner) {
        for (size_t channel = 0; channel < 3; ++channel)
            table[corner][channel] = static_cast<uint32_t>(cmyk_corners[corner][channel] * 256 + 0.5f);
    }
    return table;
}();

std::array<uint8_t, 3> interpolate_cmyk(const uint8_t *cmyk)
{
    if (cmyk[3] == 255)
        return {0, 0, 0};

    // Inks count to 256, but yellow to 128, so that the weights add up to 2^31.
    const auto stretch = [](uint32_t ink) { return ink + ink / 128; };
    // Stretching turns 255 into 256 and leaves inks below 128 alone, so full ink puts no weight on
    // the corners without it.
    const auto weights = corner_weights<uint32_t>(
        {stretch(cmyk[0]), stretch(cmyk[1]), stretch(cmyk[2]) / 2, stretch(cmyk[3])}, {256, 256, 128, 256});

    std::array<uint8_t, 3> color;
#pragma GCC unroll 3
    for (size_t channel = 0; channel < 3; ++channel) {
        uint32_t sum = 0;
#pragma GCC unroll 16
        for (size_t corner = 0; corner < weights.size(); ++corner) {
            const uint32_t value = fixed_corners[corner][channel];
            // Dividing the weight first keeps the product within 32 bits; a value of 256 takes the
            // weight whole and loses no low bits.
            sum += value == 256 ? weights[corner] : weights[corner] / 256 * value;
        }
        // Scales 2^31 to 255 instead of 256: a full sum gives (2^31 - 2^23) >> 23 = 255.
        color[channel] = static_cast<uint8_t>((sum - (sum >> 8)) >> 23);
    }
    return color;
}

// Keeps the last inks and their colour, so that a stretch of equal pixels is interpolated once.
// The starting pair, no ink and white, has to be a true match, as the first pixel may already use
// it.
template <Order red>
struct CmykToRgb : DeviceFormula<4, 3> {
    uint32_t last_inks = 0;
    std::array<uint8_t, 3> last_color{255, 255, 255};

    void operator()(uint8_t *dst, const uint8_t *src)
    {
        uint32_t inks;
        // Copied because src need not be aligned for a word; byte order does not matter, as the
        // word is only tested for equality.
        std::memcpy(&inks, src, sizeof inks);
        if (inks != last_inks) {
            last_inks = inks;
            last_color = interpolate_cmyk(src);
        }
        dst[red] = last_color[0];
        dst[1] = last_color[1];
        dst[2 - red] = last_color[2];
    }
};

struct CopyColorants {
    int src_colorants;
    int dst_colorants;
    static constexpr bool is_linear = true;

    void operator()(uint8_t *dst, const uint8_t *src) const
    {
        for (int k = 0; k < src_colorants; ++k)
            dst[k] = src[k];
    }
};

// Takes the arguments of a kx_pixmap_converter but ignores the colour spaces and parameters. Each
// call makes its own Formula, so the colour that CmykToRgb remembers is not shared between calls.
template <typename Formula>
void run_device_loop(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *,
                     const kx_default_colorspaces *, const kx_color_params *, int copy_spots)
{
    require_alpha_kept(ctx, *dst, *src);
    convert_pixels(ctx, *dst, *src, copy_spots != 0, Formula{});
}

[[noreturn]] void throw_incompatible(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "Cannot convert between incompatible pixmaps");
}

} // namespace

void require_pixel_layouts(kx_context *ctx, const kx_pixmap &dst, int dst_colorants, const kx_pixmap &src,
                           int src_colorants, bool copy_spots)
{
    // Spot counts must agree only when spots are copied; otherwise the destination's spots are
    // left as they are.
    const bool same_size = dst.w == src.w && dst.h == src.h;
    const bool colorants_fit = colorants_of(dst) == dst_colorants && colorants_of(src) == src_colorants;
    if (!same_size || !colorants_fit || (copy_spots && dst.s != src.s))
        throw_incompatible(ctx);
}

void require_alpha_kept(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src)
{
    if (src.alpha && !dst.alpha)
        throw_incompatible(ctx);
}

kx_pixmap_converter *device_loop(ColorRoute route)
{
    switch (route) {
    case ColorRoute::gray_to_rgb:
        return run_device_loop<GrayToRgb>;
    case ColorRoute::gray_to_cmyk:
        return run_device_loop<GrayToCmyk>;
    case ColorRoute::rgb_to_gray:
        return run_device_loop<RgbToGray<rgb>>;
    case ColorRoute::bgr_to_gray:
        return run_device_loop<RgbToGray<bgr>>;
    case ColorRoute::swap_red_and_blue:
        return run_device_loop<SwapRedAndBlue>;
    case ColorRoute::rgb_to_cmyk:
        return run_device_loop<RgbToCmyk<rgb>>;
    case ColorRoute::bgr_to_cmyk:
        return run_device_loop<RgbToCmyk<bgr>>;
    case ColorRoute::cmyk_to_gray:
        return run_device_loop<CmykToGray>;
    case ColorRoute::cmyk_to_rgb:
        return run_device_loop<CmykToRgb<rgb>>;
    case ColorRoute::cmyk_to_bgr:
        return run_device_loop<CmykToRgb<bgr>>;
    default:
        return nullptr;
    }
}

void copy_colorants(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src, bool copy_spots)
{
    const int colorants = colorants_of(src);
    require_pixel_layouts(ctx, dst, colorants, src, colorants, copy_spots);
    // Copying whole pixels would also overwrite the destination's spots, so it is done only when
    // they are wanted or there are none. When the loop drops alpha, the colorants stay
    // premultiplied.
    if (dst.alpha == src.alpha && dst.s == src.s && (copy_spots || src.s == 0))
        copy_pixels(dst, src);
    else
        convert_pixels(ctx, dst, src, copy_spots, CopyColorants{colorants, colorants});
}

} // namespace kx
