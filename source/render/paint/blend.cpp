/*
 * Blends a group into a backdrop row by row, in loops instantiated for each separable mode.
 * kx_blend_group_pixmap gathers the settings into a Blend, whose mode picks an entry of
 * row_blenders, and for_each_row hands that the rows. There blend_pixels sends each pixel down one
 * of three paths: both sides opaque, isolated, or mixed with the backdrop, the last only where
 * there is a coverage row. Pixels are premultiplied, so the two paths for partial alpha divide by
 * it, blend in additive form and weight the result again. Spots follow the process components and
 * are handled apart from them.
 */
#include "render/paint/blend.h"

#include "render/paint/blend_functions.h"
#include "render/paint/layout.h"

#include <utility>

namespace kx {
namespace {

/// What stays the same over one group.
struct Blend {
    // Tells the four non-separable modes apart, which all run with the template argument
    // KX_BLEND_HUE.
    int mode;
    // The pixel loops read it only where there is a coverage row. An isolated group has it
    // multiplied into its pixels beforehand.
    int alpha;
    // Process components and spots together, which makes it also the index of the alpha byte in a
    // pixel that has one.
    int colors;
    int process_colors; ///< The spots follow them.
    bool backdrop_alpha, group_alpha;
    bool subtractive;
    bool bgr;

    /// Takes a process component to the additive form that the blend functions work in, and back.
    int additive(int value) const { return subtractive ? 255 - value : value; }
};

/// One pixel of the backdrop and the pixel of the group that lies over it.
struct PixelPair {
    uint8_t *backdrop;
    const uint8_t *group;
    // Copies, so they keep their values while the pixel is overwritten. A pixmap without alpha
    // counts as 255.
    uint8_t backdrop_alpha, group_alpha;

    int backdrop_color(int i) const { return unpremultiply(backdrop[i], backdrop_alpha); }
    int group_color(int i) const { return unpremultiply(group[i], group_alpha); }
};

void store_alpha(const Blend &blend, const PixelPair &pair, int alpha)
{
    // In a backdrop without alpha, this index would already be the first byte of the next pixel.
    if (blend.backdrop_alpha)
        pair.backdrop[blend.colors] = static_cast<uint8_t>(alpha);
}

// Applies neither the mode nor the group's overall alpha, so it fits only where the group's pixel
// is already the result.
void copy_group_pixel(const Blend &blend, const PixelPair &pair)
{
    for (int i = 0; i < blend.colors; ++i)
        pair.backdrop[i] = pair.group[i];
    store_alpha(blend, pair, pair.group_alpha);
}

/// Where the group and the backdrop are both opaque, as most pixels are, only the blend function is left.
template <int Mode>
void blend_opaque_pixel(const Blend &blend, const PixelPair &pair)
{
    for (int i = 0; i < blend.process_colors; ++i) {
        const int blended = blend_separable(Mode, blend.additive(pair.backdrop[i]), blend.additive(pair.group[i]));
        pair.backdrop[i] = static_cast<uint8_t>(blend.additive(blended));
    }
    for (int i = blend.process_colors; i < blend.colors; ++i) {
        // Spots are complemented whatever `subtractive` says, as that describes the process
        // components alone.
        const int blended = blend_separable(mode_for_spots(Mode), 255 - pair.backdrop[i], 255 - pair.group[i]);
        pair.backdrop[i] = static_cast<uint8_t>(255 - blended);
    }
}

/// The process components of one pixel in a non-separable mode, additive: gray, three colours, or those and black.
using ProcessColor = std::array<int, 4>;
constexpr int black = 3;

/// Gray and black have no hue or saturation, so they come whole from one side.
ProcessColor blend_whole_color(const Blend &blend, const ProcessColor &backdrop, const ProcessColor &source)
{
    // The copy also settles black, which the lines below leave alone. Black may therefore come in
    // additive or as stored, as long as both sides agree and the caller undoes it accordingly.
    ProcessColor result = blend.mode == KX_BLEND_LUMINOSITY ? source : backdrop;
    if (blend.process_colors == 1)
        return result;

    // Green sits in the middle in either order, so only the outer two indices swap: 2 and 0 for
    // BGR, otherwise 0 and 2.
    const int red = blend.bgr ? 2 : 0;
    const int blue = 2 - red;
    const Rgb rgb = blend_nonseparable(blend.mode, {backdrop[red], backdrop[1], backdrop[blue]},
                                       {source[red], source[1], source[blue]});
    result[red] = rgb[0];
    result[1] = rgb[1];
    result[blue] = rgb[2];
    return result;
}

// Isolated groups (ISO 32000-1, 11.3.6)

/// Stores the backdrop where it is alone, the group where it is alone, and the blended value where both are.
void store_isolated(const PixelPair &pair, int i, int blended)
{
    // The stored bytes are premultiplied already, so they are weighted only by what the other side
    // leaves free. With an opaque backdrop of 200, a group alpha of 51 and a blended value of 100,
    // that is 160 + 0 + 20 = 180.
    const int sum = mul255(pair.backdrop[i], 255 - pair.group_alpha) +
                    mul255(pair.group[i], 255 - pair.backdrop_alpha) +
                    mul255(mul255(pair.group_alpha, pair.backdrop_alpha), blended);
    // The three products are rounded one by one, so that their sum can go past 255 and would wrap
    // in a byte.
    pair.backdrop[i] = static_cast<uint8_t>(std::min(sum, 255));
}

template <int Mode>
void blend_isolated_colors(const Blend &blend, const PixelPair &pair)
{
    if constexpr (Mode < KX_BLEND_HUE) {
        for (int i = 0; i < blend.process_colors; ++i) {
            const int b = blend.additive(pair.backdrop_color(i));
            const int s = blend.additive(pair.group_color(i));
            store_isolated(pair, i, blend.additive(blend_separable(Mode, b, s)));
        }
    } else {
        // All components are gathered before the first is stored, because each result depends on
        // several of them and storing overwrites what backdrop_color reads.
        ProcessColor backdrop{}, source{};
        for (int i = 0; i < blend.process_colors; ++i) {
            backdrop[i] = blend.additive(pair.backdrop_color(i));
            source[i] = blend.additive(pair.group_color(i));
        }
        const ProcessColor result = blend_whole_color(blend, backdrop, source);
        for (int i = 0; i < blend.process_colors; ++i)
            store_isolated(pair, i, blend.additive(result[i]));
    }

    // For a non-separable Mode, mode_for_spots gives Normal, and the blended value is simply the
    // group's.
    for (int i = blend.process_colors; i < blend.colors; ++i) {
        const int blended =
            blend_separable(mode_for_spots(Mode), 255 - pair.backdrop_color(i), 255 - pair.group_color(i));
        store_isolated(pair, i, 255 - blended);
    }
}

template <int Mode>
void blend_isolated_pixel(const Blend &blend, const PixelPair &pair)
{
    if (pair.group_alpha == 0)
        return;
    // With nothing beneath it, the group has nothing to blend with, and an opaque one in Normal
    // mode hides what is there. Either way its premultiplied bytes can be taken as they are.
    if (pair.backdrop_alpha == 0 || (Mode == KX_BLEND_NORMAL && pair.group_alpha == 255))
        return copy_group_pixel(blend, pair);

    blend_isolated_colors<Mode>(blend, pair);
    // The union of both alphas: 128 over 128 gives 192.
    store_alpha(blend, pair, screen(pair.backdrop_alpha, pair.group_alpha));
}

// Non-isolated groups (11.4.8). The group's pixel has the backdrop mixed in, which is taken out before blending.

/// How a pixel divides between the backdrop and the group's own contribution.
struct Shares {
    // For an own alpha of 51 over an opaque backdrop, `both` is 51, `group` 0, `backdrop` 204 and
    // `total` 255. The first three add up to the total but for rounding.
    Shares(int own_alpha, int backdrop_alpha)
        : both{mul255(own_alpha, backdrop_alpha)}, group{mul255(own_alpha, 255 - backdrop_alpha)},
          backdrop{backdrop_alpha - both}, total{own_alpha + backdrop}
    {
    }

    /// The premultiplied result of a backdrop value, a source value and their blend.
    int mix(int b, int s, int blended) const { return mul255(both, blended) + mul255(group, s) + mul255(backdrop, b); }

    // A premultiplied component may not exceed its alpha, which rounding or an overshooting source
    // value could otherwise cause.
    uint8_t limit(int value) const { return static_cast<uint8_t>(std::clamp(value, 0, total)); }
    // The complement is taken within the new alpha, not within 255: at a total of 200, an additive
    // 150 is stored as 50.
    uint8_t limit(int value, bool complement) const { return limit(complement ? total - value : value); }

    // Members are initialised in this order, and `backdrop` needs `both` as `total` needs
    // `backdrop`, so they must not be rearranged.
    int both, group, backdrop, total;
};

// Adds half before the shift, to round to nearest, and caps at 255 a value that is greater than
// its alpha.
int unpremultiply_rounded(int value, int alpha)
{
    return std::min((alpha_reciprocals[alpha] * value + 128) >> 8, 255);
}

// Recovers the group's own colour s from the mixed one, blends it with the backdrop colour b, and
// lets `shares` weight the three. `coverage` must not be 0, as it is a divisor; blend_pixels skips
// such pixels.
template <int Mode>
void blend_mixed_separable(const Blend &blend, const PixelPair &pair, int coverage, const Shares &shares)
{
    const int ba = pair.backdrop_alpha;
    // This is ba / coverage - ba in fixed point, with alphas taken as fractions. Over an opaque
    // backdrop, a coverage of 51, a fifth, gives 5 - 1 = 4. A backdrop of 100 under a mixed 120
    // then yields 120 + 4 * 20 = 200, and indeed four fifths of 100 and one fifth of 200 make 120.
    // At full coverage nothing is mixed in, and the ratio is 0.
    const int ratio = coverage == 255 ? 0 : (2 * full_weight * ba + coverage) / (2 * coverage) - expand(ba);
    const auto unmix = [ratio](int b, int s) { return s + ((s - b) * ratio >> 8); };

    for (int i = 0; i < blend.process_colors; ++i) {
        const int b = blend.additive(pair.backdrop_color(i));
        const int s = clamp_byte(unmix(b, blend.additive(pair.group_color(i))));
        pair.backdrop[i] = shares.limit(shares.mix(b, s, blend_separable(Mode, b, s)), blend.subtractive);
    }
    // The spots are blended as complements, so `limit` is told to turn them back regardless of
    // `subtractive`.
    for (int i = blend.process_colors; i < blend.colors; ++i) {
        const int b = 255 - unpremultiply_rounded(pair.backdrop[i], ba);
        const int s = unmix(b, 255 - unpremultiply_rounded(pair.group[i], pair.group_alpha));
        pair.backdrop[i] = shares.limit(shares.mix(b, s, blend_separable(mode_for_spots(Mode), b, s)), true);
    }
}

// Does the same for the modes that need the whole colour at once. Here the mixed colour's distance
// from the backdrop is scaled by the group's alpha over the coverage, and everything is read
// before anything is stored.
void blend_mixed_whole_color(const Blend &blend, const PixelPair &pair, int coverage, const Shares &shares)
{
    const int colors = std::min(blend.process_colors, black);
    const int ratio = alpha_reciprocals[coverage] * pair.group_alpha / 255;
    ProcessColor backdrop{}, source{};
    for (int i = 0; i < colors; ++i) {
        backdrop[i] = blend.additive(pair.backdrop_color(i));
        const int difference = blend.additive(pair.group_color(i)) - backdrop[i];
        source[i] = clamp_byte(backdrop[i] + (ratio * difference >> 8));
    }
    if (blend.process_colors > black) {
        // Black stays as stored, not additive, since blend_whole_color only passes it on. The last
        // line of the function leaves it out of the complement for that reason.
        backdrop[black] = pair.backdrop_color(black);
        source[black] = pair.group_alpha == 0 ? 255 : pair.group_color(black);
    }

    const ProcessColor result = blend_whole_color(blend, backdrop, source);
    for (int i = 0; i < blend.process_colors; ++i)
        pair.backdrop[i] = shares.limit(shares.mix(backdrop[i], source[i], result[i]), blend.subtractive && i != black);
}

// Needs no complements, because moving from b towards s comes to the same in either form. The
// colour found is multiplied by the new alpha at the end.
void blend_mixed_spots_as_normal(const Blend &blend, const PixelPair &pair, int coverage, const Shares &shares)
{
    const int ba = pair.backdrop_alpha;
    const int strength = blend.process_colors == 1 ? pair.group_alpha : coverage;
    for (int i = blend.process_colors; i < blend.colors; ++i) {
        const int b = unpremultiply_rounded(pair.backdrop[i], ba);
        const int difference = unpremultiply_rounded(pair.group[i], pair.group_alpha) - b;
        const int s = clamp_byte(b + ((alpha_reciprocals[coverage] * difference + 128) >> 8));
        // The two inner products add up to s, give or take rounding, so this goes from b towards s
        // by `strength`.
        const int result = clamp_byte(b + mul255(mul255(ba, s) + mul255(255 - ba, s) - b, strength));
        pair.backdrop[i] = static_cast<uint8_t>(mul255(shares.total, result));
    }
}

// The colour is divided by the group's alpha and multiplied by `alpha`, as the two can differ.
void store_group_alone(const Blend &blend, const PixelPair &pair, int alpha)
{
    for (int i = 0; i < blend.colors; ++i)
        pair.backdrop[i] = static_cast<uint8_t>(mul255(alpha, pair.group_color(i)));
    store_alpha(blend, pair, alpha);
}

template <int Mode>
void blend_mixed_pixel(const Blend &blend, const PixelPair &pair, int coverage)
{
    constexpr bool separable = Mode < KX_BLEND_HUE;
    const int own_alpha = mul255(blend.alpha, coverage);
    // Nothing of the group shows here. For separable modes this also keeps a group alpha of 0 from
    // being divided by further down.
    if (own_alpha == 0 || (separable && pair.group_alpha == 0))
        return;
    // The group began as a copy of the backdrop, so in Normal mode at full alpha its pixel is the
    // finished mixture and needs no unmixing.
    if (Mode == KX_BLEND_NORMAL && blend.alpha == 255 && (!blend.group_alpha || (coverage & pair.group_alpha) == 255))
        return copy_group_pixel(blend, pair);
    if (pair.backdrop_alpha == 0 && separable)
        return store_group_alone(blend, pair, own_alpha);
    if (pair.backdrop_alpha == 0 && blend.alpha == 255)
        return copy_group_pixel(blend, pair);

    // Only pixels with a backdrop, or non-separable ones under a reduced overall alpha, get this
    // far.
    const Shares shares{own_alpha, pair.backdrop_alpha};
    if constexpr (separable) {
        blend_mixed_separable<Mode>(blend, pair, coverage, shares);
    } else {
        blend_mixed_whole_color(blend, pair, coverage, shares);
        blend_mixed_spots_as_normal(blend, pair, coverage, shares);
    }
    store_alpha(blend, pair, shares.total);
}

/// `coverage` is null for an isolated group. The settings come by value, so that stores to pixels cannot alias them.
template <int Mode>
void blend_pixels(const Blend blend, uint8_t *backdrop, const uint8_t *group, const uint8_t *coverage, int width)
{
    constexpr uint8_t opaque = 255;
    for (int x = 0; x < width; ++x) {
        const PixelPair pair{backdrop, group, blend.backdrop_alpha ? backdrop[blend.colors] : opaque,
                             blend.group_alpha ? group[blend.colors] : opaque};
        // Two bytes combined with & give 255 only if both are 255, so one comparison tests the
        // pair.
        const bool covered = !coverage || (coverage[x] & blend.alpha) == opaque;
        if (Mode < KX_BLEND_HUE && covered && (pair.backdrop_alpha & pair.group_alpha) == opaque)
            blend_opaque_pixel<Mode>(blend, pair);
        else if (!coverage)
            blend_isolated_pixel<Mode>(blend, pair);
        else if (coverage[x] != 0)
            blend_mixed_pixel<Mode>(blend, pair, coverage[x]);
        // The alpha flags count as 0 or 1, which makes this the size of a pixel.
        backdrop += blend.colors + blend.backdrop_alpha;
        group += blend.colors + blend.group_alpha;
    }
}

/// Plain RGB gets its own copies of the loop, in which its layout is constant and most of the arithmetic folds away.
template <int Mode>
[[gnu::flatten]] void blend_row(const Blend &blend, uint8_t *backdrop, const uint8_t *group, const uint8_t *coverage,
                                int width)
{
    const auto as_rgb = [&](bool backdrop_alpha, bool group_alpha) {
        return Blend{blend.mode, blend.alpha, 3, 3, backdrop_alpha, group_alpha, false, blend.bgr};
    };
    // Subtractive data and pixels with spots or another number of components keep their settings
    // variable.
    if (blend.colors != 3 || blend.process_colors != 3 || blend.subtractive)
        blend_pixels<Mode>(blend, backdrop, group, coverage, width);
    else if (blend.backdrop_alpha)
        blend_pixels<Mode>(as_rgb(true, blend.group_alpha), backdrop, group, coverage, width);
    else if (blend.group_alpha)
        blend_pixels<Mode>(as_rgb(false, true), backdrop, group, coverage, width);
    else
        blend_pixels<Mode>(as_rgb(false, false), backdrop, group, coverage, width);
}

/// By mode. The non-separable modes, whose time goes elsewhere, share one instance.
constexpr auto row_blenders = []<int... Modes>(std::integer_sequence<int, Modes...>)
{
    // std::min maps the modes from KX_BLEND_HUE upwards to one function, so the table can be
    // indexed with every mode up to KX_BLEND_LUMINOSITY. Code in that instance has to ask
    // blend.mode, not Mode, which one it is.
    return std::array{&blend_row<std::min<int>(Modes, KX_BLEND_HUE)>...};
}
(std::make_integer_sequence<int, KX_BLEND_LUMINOSITY + 1>{});

Blend describe_blend(kx_context *ctx, const kx_pixmap &backdrop, const kx_pixmap &group, int alpha, int mode)
{
    Blend blend{.mode = mode & KX_BLEND_MODEMASK,
                .alpha = std::clamp(alpha, 0, 255),
                .colors = format_of(group).colors,
                .process_colors = colorants_of(group),
                .backdrop_alpha = backdrop.alpha != 0,
                .group_alpha = group.alpha != 0,
                .subtractive = kx_colorspace_is_subtractive(ctx, group.colorspace) != 0,
                .bgr = kx_colorspace_type(ctx, group.colorspace) == KX_COLORSPACE_BGR};

    const int process = blend.process_colors;
    // A non-separable mode needs gray or three colours, or four subtractive components. For other
    // colorants it falls back to Normal, so blend_whole_color meets only 1, 3 or 4 of them.
    const bool has_luminosity = blend.subtractive ? process == 4 : process == 1 || process == 3;
    if (blend.mode >= KX_BLEND_HUE && !has_luminosity)
        blend.mode = KX_BLEND_NORMAL;
    return blend;
}

// Scales the alpha byte along with the colours, which keeps the pixels premultiplied.
void multiply_pixmap(kx_pixmap &pix, int alpha)
{
    const auto multiply_row = [alpha, size = row_bytes(pix)](int, uint8_t *row) {
        std::transform(row, row + size, row,
                       [alpha](uint8_t byte) { return static_cast<uint8_t>(mul255(byte, alpha)); });
    };
    for_each_row(kx_infinite_irect, multiply_row, pix);
}

} // namespace
} // namespace kx

void kx_blend_group_pixmap(kx_context *ctx, kx_pixmap &backdrop, kx_pixmap &group, int alpha, int blendmode,
                           bool isolated, const kx_pixmap *group_alpha)
{
    const kx::Blend blend = kx::describe_blend(ctx, backdrop, group, alpha, blendmode);
    // Checked before the group is multiplied, so that a mismatch leaves both pixmaps as they were.
    if (kx::format_of(backdrop).colors != blend.colors)
        return;

    // The default for `coverage` lets the same lambda take rows from two pixmaps or from three.
    const auto blend_row = [&](int width, uint8_t *to, const uint8_t *from, const uint8_t *coverage = nullptr) {
        kx::row_blenders[blend.mode](blend, to, from, coverage, width);
    };
    // Without `group_alpha` there is nothing to unmix by, and the group is treated as isolated
    // even if `isolated` is false.
    if (!isolated && group_alpha) {
        kx::for_each_row(kx_infinite_irect, blend_row, backdrop, group, *group_alpha);
        return;
    }
    // Changes the caller's group. The blending that follows takes its alpha from the pixels alone,
    // so it is not applied twice.
    if (blend.alpha < 255)
        kx::multiply_pixmap(group, blend.alpha);
    kx::for_each_row(kx_infinite_irect, blend_row, backdrop, group);
}
