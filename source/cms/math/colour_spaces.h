// CIE XYZ and Lab with their encodings, and what the engine knows of each ICC colour space.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cms/cms.h"
#include "cms/math/samples.h"

namespace kx::cms {

struct cmsXYZ {
    double X = 0, Y = 0, Z = 0;
    bool operator==(const cmsXYZ &) const = default;
};

struct cmsxyY {
    double x = 0, y = 0, Y = 0;
    bool operator==(const cmsxyY &) const = default;
};

struct cmsLab {
    double L = 0, a = 0, b = 0;
};

inline constexpr cmsXYZ cmsD50{0.9642, 1.0, 0.8249};

/// The XYZ value that pipelines encode as full scale.
inline constexpr double xyz_full_scale = 65535.0 / 32768.0;

/// The word that encodes an a* or b* of zero.
inline constexpr Word lab_neutral = 0x8080;

cmsLab cmsXyzToLab(const cmsXYZ &xyz, const cmsXYZ &white = cmsD50);
cmsXYZ cmsLabToXyz(const cmsLab &lab, const cmsXYZ &white = cmsD50);

constexpr cmsXYZ to_xyz(const cmsxyY &colour)
{
    return {colour.x / colour.y * colour.Y, colour.Y, (1 - colour.x - colour.y) / colour.y * colour.Y};
}

constexpr cmsxyY to_xyy(const cmsXYZ &colour)
{
    const double sum = colour.X + colour.Y + colour.Z;
    return {colour.X / sum, colour.Y / sum, colour.Y};
}

// Pipelines carry Lab and XYZ scaled to 0..1, or as words.

inline cmsLab decode_lab(const float *unit)
{
    return {unit[0] * 100.0, unit[1] * 255.0 - 128, unit[2] * 255.0 - 128};
}

inline void encode_lab(const cmsLab &lab, float *unit)
{
    unit[0] = static_cast<float>(lab.L / 100);
    unit[1] = static_cast<float>((lab.a + 128) / 255);
    unit[2] = static_cast<float>((lab.b + 128) / 255);
}

inline cmsXYZ decode_xyz(const float *unit)
{
    return {unit[0] * xyz_full_scale, unit[1] * xyz_full_scale, unit[2] * xyz_full_scale};
}

inline void encode_xyz(const cmsXYZ &xyz, float *unit)
{
    unit[0] = static_cast<float>(xyz.X / xyz_full_scale);
    unit[1] = static_cast<float>(xyz.Y / xyz_full_scale);
    unit[2] = static_cast<float>(xyz.Z / xyz_full_scale);
}

void cmsLabToWordsV4(const cmsLab &lab, Word *words);
cmsLab cmsWordsToLabV4(const Word *words);
void cmsXyzToWords(const cmsXYZ &xyz, Word *words);
cmsXYZ cmsWordsToXyz(const Word *words);

constexpr bool is_connection_space(cmsSpaceSignature space)
{
    return space == "XYZ "_sig || space == "Lab "_sig;
}

constexpr bool is_plain_device_space(cmsSpaceSignature space)
{
    return space == "GRAY"_sig || space == "RGB "_sig || space == "CMYK"_sig;
}

/// Floating samples of these spaces are percentages.
constexpr bool is_ink_space(cmsSpaceCode code)
{
    return code == cmsSpaceCode::cmy || code == cmsSpaceCode::cmyk ||
           (code >= cmsSpaceCode::five_colours && code <= cmsSpaceCode::fifteen_colours);
}

/// 0 for a code that names no colour space.
cmsSpaceSignature cmsSignatureFromSpaceCode(cmsSpaceCode code);

/// The lightest and darkest colours of a space, as words.
struct Extremes {
    std::span<const Word> white;
    std::span<const Word> black;
};

/// Both are empty for any space but gray, RGB, CMY, CMYK and Lab.
Extremes extremes_of(cmsSpaceSignature space);

/// Plain 16-bit pixels of a colour space.
PixelFormat word_format(cmsSpaceSignature space);

inline constexpr PixelFormat lab_doubles{.bytes = 0, .channels = 3, .space = cmsSpaceCode::lab, .floating = true};

/// The nodes an axis of a table over a colour space: as many as the flags spell out, or else their preset's.
uint32_t cmsGridPointsFor(cmsSpaceSignature space, cmsTransformFlags flags);

} // namespace kx::cms
