/*
 * Converts colours between XYZ and Lab, packs both into 16-bit words, and derives codes, channel
 * counts, white and black, and grid sizes from colour space signatures. The two Lab conversions
 * rest on compress and expand, which undo each other. The signature lookups try counted_colours
 * first and the fixed names after it, and word_format and cmsGridPointsFor build on them. Nothing
 * here keeps state, and the lookups ignore their context, which is why callers in this file pass
 * null.
 */
#include "cms/math/colour_spaces.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kx::cms {
namespace {

// CIE 15: the lightness function is a cube root with a straight toe.
constexpr double toe_end = 24.0 / 116.0;
constexpr double toe_offset = 16.0 / 116.0;

double compress(double ratio)
{
    // The toe ends at a ratio of about 0.008856, where the line gives 0.0690 + 0.1379 = 0.2069,
    // the same as the cube root, so the pieces meet. Negative ratios take the line as well, so pow
    // never gets a negative base.
    if (ratio <= toe_end * toe_end * toe_end)
        return 841.0 / 108.0 * ratio + toe_offset;
    return std::pow(ratio, 1.0 / 3.0);
}

double expand(double value)
{
    // The input is already compressed here, so the split is at toe_end itself and not at its cube.
    return value <= toe_end ? (value - toe_offset) * (108.0 / 841.0) : value * value * value;
}

constexpr double words_per_lightness = 655.35;
constexpr double words_per_xyz = 32768;

/// The spaces with names of their own, in the order of their codes.
constexpr std::array named_spaces{"GRAY"_sig, "RGB "_sig, "CMY "_sig, "CMYK"_sig, "YCbr"_sig, "Luv "_sig,
                                  "XYZ "_sig, "Lab "_sig, "LuvK"_sig, "HSV "_sig, "HLS "_sig, "Yxy "_sig};
constexpr auto first_named_code = static_cast<uint32_t>(cmsSpaceCode::gray);
constexpr auto one_colour_code = static_cast<uint32_t>(cmsSpaceCode::one_colour);
// A digit's position plus one is its count, so 'A' stands for 10 and 'F' for 15.
constexpr std::string_view count_digits = "123456789ABCDEF";

/// The n of a space called 'nCLR' or 'MCHn'; 0 for any other.
uint32_t counted_colours(cmsSpaceSignature space)
{
    char digit = 0;
    if ((space & 0xFFFFFF) == "CLR"_sig)
        digit = static_cast<char>(space >> 24);
    else if (space >> 8 == "MCH"_sig)
        digit = static_cast<char>(space);
    // '4CLR' and 'MCH4' both find '4' at index 3 and give 4. The initial digit of 0 isn't in the
    // list, so other names end up as npos and give 0.
    const size_t index = count_digits.find(digit);
    return index == std::string_view::npos ? 0 : static_cast<uint32_t>(index + 1);
}

} // namespace

cmsLab cmsXyzToLab(const cmsXYZ &xyz, const cmsXYZ &white)
{
    const double x = compress(xyz.X / white.X);
    // A Y ratio of 0.18 compresses to about 0.5646, an L of about 49.5. Equal ratios in all three
    // components make a and b zero.
    const double y = compress(xyz.Y / white.Y);
    const double z = compress(xyz.Z / white.Z);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

cmsXYZ cmsLabToXyz(const cmsLab &lab, const cmsXYZ &white)
{
    const double y = (lab.L + 16) / 116;
    // The factors 0.002 and 0.005 are 1/500 and 1/200, the inverses of those in cmsXyzToLab.
    return {white.X * expand(y + 0.002 * lab.a), white.Y * expand(y), white.Z * expand(y - 0.005 * lab.b)};
}

void cmsLabToWordsV4(const cmsLab &lab, Word *words)
{
    words[0] = cmsRoundToWord(lab.L * words_per_lightness);
    // The shift by 128 makes room for negative values: -128 becomes 0, 0 becomes 32896, which is
    // lab_neutral, and 127 becomes 65535.
    words[1] = cmsRoundToWord((lab.a + 128) * 257);
    words[2] = cmsRoundToWord((lab.b + 128) * 257);
}

cmsLab cmsWordsToLabV4(const Word *words)
{
    return {words[0] / words_per_lightness, words[1] / 257.0 - 128, words[2] / 257.0 - 128};
}

void cmsXyzToWords(const cmsXYZ &xyz, Word *words)
{
    // Without a positive Y the whole colour is written as black, so X and Z are dropped even if
    // they are above zero.
    const cmsXYZ colour = xyz.Y <= 0 ? cmsXYZ{} : xyz;
    words[0] = cmsRoundToWord(colour.X * words_per_xyz);
    words[1] = cmsRoundToWord(colour.Y * words_per_xyz);
    words[2] = cmsRoundToWord(colour.Z * words_per_xyz);
}

cmsXYZ cmsWordsToXyz(const Word *words)
{
    return {words[0] / words_per_xyz, words[1] / words_per_xyz, words[2] / words_per_xyz};
}

cmsSpaceCode cmsSpaceCodeFromSignature(cmsEngineContext *, cmsSpaceSignature space)
{
    if (const uint32_t colours = counted_colours(space))
        return static_cast<cmsSpaceCode>(one_colour_code + colours - 1);
    const auto *found = std::find(named_spaces.begin(), named_spaces.end(), space);
    if (found == named_spaces.end())
        return cmsSpaceCode::any;
    return static_cast<cmsSpaceCode>(first_named_code + static_cast<uint32_t>(found - named_spaces.begin()));
}

uint32_t cmsSpaceChannelCount(cmsEngineContext *, cmsSpaceSignature space)
{
    if (const uint32_t colours = counted_colours(space))
        return colours;
    if (space == "GRAY"_sig)
        return 1;
    // A space that isn't recognised also counts as three channels.
    return space == "CMYK"_sig || space == "LuvK"_sig ? 4 : 3;
}

cmsSpaceSignature cmsSignatureFromSpaceCode(cmsSpaceCode code)
{
    const auto number = static_cast<uint32_t>(code);
    // Turning `any` away here also keeps `number - 1` below from wrapping around.
    if (code == cmsSpaceCode::any || code > cmsSpaceCode::lab_v2)
        return 0;
    if (code == cmsSpaceCode::lab_v2)
        return "Lab "_sig;
    // Counted spaces come back in the MCH form only, so '4CLR' turned into a code and back reads
    // 'MCH4'.
    if (code >= cmsSpaceCode::one_colour)
        return "MCH"_sig << 8 | static_cast<cmsSignature>(count_digits[number - one_colour_code]);
    // The two codes below the first named one are second names for gray and RGB.
    return named_spaces[number < first_named_code ? number - 1 : number - first_named_code];
}

Extremes extremes_of(cmsSpaceSignature space)
{
    static constexpr std::array<Word, 4> none{};
    static constexpr std::array<Word, 4> full{word_max, word_max, word_max, word_max};
    static constexpr std::array<Word, 3> lab_white{word_max, lab_neutral, lab_neutral};
    static constexpr std::array<Word, 3> lab_black{0, lab_neutral, lab_neutral};

    // The spans below point into static arrays and stay valid after the return. Those arrays hold
    // four words, so a case that uses `channels` must not have more than four.
    const uint32_t channels = cmsSpaceChannelCount(nullptr, space);
    switch (space) {
    case "GRAY"_sig:
    case "RGB "_sig:
        return {{full.data(), channels}, {none.data(), channels}};
    case "CMY "_sig:
    case "CMYK"_sig:
        return {{none.data(), channels}, {full.data(), channels}};
    case "Lab "_sig:
        return {lab_white, lab_black};
    default:
        return {};
    }
}

PixelFormat word_format(cmsSpaceSignature space)
{
    return {.bytes = 2,
            .channels = cmsSpaceChannelCount(nullptr, space),
            .space = cmsSpaceCodeFromSignature(nullptr, space)};
}

uint32_t cmsGridPointsFor(cmsSpaceSignature space, cmsTransformFlags flags)
{
    // A count given in the flags is taken as it is and overrides the presets, whatever the number
    // of channels.
    if (const uint32_t requested = flags >> CMS_FLAG_GRID_POINTS_SHIFT & 0xFF)
        return requested;

    struct Preset {
        uint32_t one_channel, up_to_three, four, more;
    };
    // A table has points^channels nodes, so the presets shrink as channels are added: 33 points
    // make 35937 nodes for three channels, and 17 make 83521 for four. High resolution wins if
    // both flags are set.
    Preset preset{33, 33, 17, 7};
    if (flags & CMS_FLAG_HIGH_RESOLUTION)
        preset = {49, 49, 23, 7};
    else if (flags & CMS_FLAG_LOW_RESOLUTION)
        preset = {33, 17, 17, 6};

    const uint32_t channels = cmsSpaceChannelCount(nullptr, space);
    if (channels <= 3)
        return channels == 1 ? preset.one_channel : preset.up_to_three;
    return channels == 4 ? preset.four : preset.more;
}

} // namespace kx::cms
