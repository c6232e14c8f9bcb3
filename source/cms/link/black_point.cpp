/*
 * Finds the black of a profile either by converting its darkest colorant to Lab or by measuring
 * what survives a trip from Lab to the device and back. The source query picks between a fixed
 * reference black, the darkest colorant and the perceptual round trip. The destination query
 * measures a whole lightness ramp when the profile has a suitable output table, and otherwise
 * hands over to the source query. The ramp also depends on the source query, which supplies its
 * starting colour for the relative colorimetric intent. An empty result means that no black could
 * be determined, which differs from a black of zero.
 */
#include "cms/link/black_point.h"

#include <cmath>

#include "cms/profile/built_in.h"
#include "cms/profile/models.h"
#include "cms/transform/transform.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

/// The black of the perceptual reference medium of ICC.1.
constexpr cmsXYZ perceptual_black{0.00336, 0.0034731, 0.00287};

/// Nothing lighter counts as black.
constexpr double max_black_lightness = 50;

bool has_black_point(const cmsProfileHandle &profile, cmsIntent intent)
{
    // The comparison relies on the numbering of the intents: absolute colorimetric and the
    // black-preserving ones come after saturation and are turned away.
    return !profile.is_one_way() && profile.header.device_class != "nmcl"_sig && intent <= CMS_INTENT_SATURATION;
}

cmsXYZ as_neutral_black(const cmsLab &colour)
{
    // Any tint is dropped and the lightness capped, so a darkest colour of L 62, a 5, b -3 counts
    // as L 50, a 0, b 0.
    return cmsLabToXyz({std::min(colour.L, max_black_lightness), 0, 0});
}

/// From Lab to the device under an intent, and back colorimetrically.
Owner<cmsTransformHandle> cmsRoundTripTransform(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    const auto lab = cmsNewLabIdentityV4(ctx);
    if (!lab)
        return {};
    std::array<ChainStep, 4> chain{{{lab.get()}, {&profile, intent}, {&profile}, {lab.get()}}};
    return cmsBuildTransform(ctx, chain, lab_doubles, lab_doubles, exact_flags);
}

std::optional<cmsXYZ> cmsBlackFromDarkestColorant(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    const cmsSpaceSignature space = profile.header.colour_space;
    const std::span<const Word> darkest = extremes_of(space).black;
    // A space without a known darkest colorant has nothing to convert.
    if (darkest.empty())
        return std::nullopt;
    // A version 4 profile at this end would ask for compensation again.
    const auto lab = cmsNewLabIdentityV2(ctx);
    if (!lab)
        return std::nullopt;
    const auto to_lab =
        transform_between(ctx, &profile, word_format(space), lab.get(), lab_doubles, intent, exact_flags);
    if (!to_lab)
        return std::nullopt;
    return as_neutral_black(convert_pixel<cmsLab>(ctx, *to_lab, darkest.data()));
}

/// All inks at full strength may be more than a press takes; its perceptual table knows the limit.
std::optional<cmsXYZ> cmsBlackFromPerceptualBlack(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    // Without this table there is no way back from the device, and the answer is a black of zero
    // rather than no answer.
    if (!cmsHasTag(profile, lut_tag(Direction::input, CMS_INTENT_PERCEPTUAL)))
        return cmsXYZ{};
    const auto round_trip = cmsRoundTripTransform(ctx, profile, CMS_INTENT_PERCEPTUAL);
    if (!round_trip)
        return std::nullopt;
    constexpr cmsLab black;
    return as_neutral_black(convert_pixel<cmsLab>(ctx, *round_trip, &black));
}

struct Point {
    double x, y;
};

/// The lightness that comes back from a round trip (y) for each that goes in (x).
using Ramp = std::array<Point, 256>;

Ramp measure_ramp(cmsEngineContext *ctx, const cmsTransformHandle &round_trip, const cmsLab &tint)
{
    constexpr double max_chroma = 50;
    cmsLab colour{0, std::clamp(tint.a, -max_chroma, max_chroma), std::clamp(tint.b, -max_chroma, max_chroma)};
    Ramp ramp;
    for (size_t i = 0; i < ramp.size(); ++i) {
        colour.L = 100.0 * static_cast<double>(i) / (ramp.size() - 1);
        ramp[i] = {colour.L, convert_pixel<cmsLab>(ctx, round_trip, &colour).L};
    }
    // Working down from the light end, each value is held to the one above it, so the curve cannot
    // fall as lightness grows: 3, 5, 4 becomes 3, 4, 4. The first point is left as measured.
    for (size_t i = ramp.size() - 2; i > 0; --i)
        ramp[i].y = std::min(ramp[i].y, ramp[i + 1].y);
    return ramp;
}

bool is_straight_above_shadows(const Ramp &ramp)
{
    constexpr double shadow_share = 0.2;
    constexpr double tolerance = 4;
    // If the ramp comes back between 10 and 95, the shadows end at 27. Inputs up to there may
    // deviate freely, while lighter ones must return within 4 of where they started.
    const double shadows_end = ramp.front().y + shadow_share * (ramp.back().y - ramp.front().y);
    return std::all_of(ramp.begin(), ramp.end(), [&](const Point &point) {
        return point.x <= shadows_end || std::abs(point.x - point.y) < tolerance;
    });
}

/// Where the least-squares parabola through the points meets zero, as a lightness of a black.
double cmsQuadraticFitRoot(std::span<const Point> points)
{
    if (points.size() <= 3)
        return 0;
    cmsMat3 moments{};
    Vec3 products{};
    for (const auto [x, y] : points) {
        const Vec3 powers{1, x, x * x};
        // These sums build the normal equations of the fit. The unknowns follow the order of the
        // powers, so the solution comes out as constant, linear and quadratic coefficient.
        for (size_t row = 0; row < 3; ++row) {
            products[row] += powers[row] * y;
            for (size_t column = 0; column < 3; ++column)
                moments[3 * row + column] += powers[row] * powers[column];
        }
    }
    const auto fit = cmsMat3Solve(moments, products);
    if (!fit)
        return 0;
    const auto [c, b, a] = *fit;
    // An almost straight fit would make the quadratic formula divide by nearly zero, so the root
    // of the line is taken instead.
    if (std::abs(a) < 1e-10)
        return clamp(-c / b, 0, max_black_lightness);
    const double discriminant = b * b - 4 * a * c;
    // For a = 0.001, b = 0.002 and c = -0.024 the discriminant is 0.0001 and the root (0.01 -
    // 0.002) / 0.002 = 4. A parabola that does not cross zero gives 0.
    return discriminant <= 0 ? 0 : clamp((std::sqrt(discriminant) - b) / (2 * a), 0, max_black_lightness);
}

/// Follows the shadow part of the ramp down to where the profile stops getting darker.
std::optional<double> fit_black_lightness(const Ramp &ramp, bool colorimetric)
{
    const double low = colorimetric ? 0.1 : 0.03;
    const double high = colorimetric ? 0.5 : 0.25;
    Ramp shadows;
    size_t count = 0;
    for (const Point &point : ramp) {
        // Shares run from 0 at the darkest output to 1 at the lightest, so the fitted root is the
        // input lightness at which the output would reach its darkest. With ends at 10 and 90, an
        // output of 18 has share 0.1. The caller must have made sure that the ends differ.
        const double share = (point.y - ramp.front().y) / (ramp.back().y - ramp.front().y);
        if (share >= low && share < high)
            shadows[count++] = {point.x, share};
    }
    if (count < 3)
        return std::nullopt;
    return cmsQuadraticFitRoot({shadows.data(), count});
}

std::optional<cmsXYZ> black_from_round_trip(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    const bool colorimetric = intent == CMS_INTENT_RELATIVE_COLORIMETRIC;
    cmsLab initial;
    if (colorimetric) {
        const auto source_black = cmsSourceBlackPoint(ctx, profile, intent);
        if (!source_black)
            return std::nullopt;
        initial = cmsXyzToLab(*source_black);
    }
    const auto round_trip = cmsRoundTripTransform(ctx, profile, intent);
    if (!round_trip)
        return std::nullopt;

    const Ramp ramp = measure_ramp(ctx, *round_trip, initial);
    // A flat or falling ramp has no usable range, and a flat one would make the later shares
    // divide by zero. The negated test also rejects values that are not numbers.
    if (!(ramp.front().y < ramp.back().y))
        return std::nullopt;
    // A ramp that follows its input outside the shadows needs no curve fit, so the source black
    // stands.
    if (colorimetric && is_straight_above_shadows(ramp))
        return cmsLabToXyz(initial);
    const auto lightness = fit_black_lightness(ramp, colorimetric);
    if (!lightness)
        return std::nullopt;
    return cmsLabToXyz({*lightness, initial.a, initial.b});
}

} // namespace

bool has_reference_black(const cmsProfileHandle &profile, cmsIntent intent)
{
    return profile.is_version_4() && (intent == CMS_INTENT_PERCEPTUAL || intent == CMS_INTENT_SATURATION);
}

std::optional<cmsXYZ> cmsSourceBlackPoint(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    if (!has_black_point(profile, intent))
        return std::nullopt;
    const bool is_shaper = cmsHasMatrixShaper(profile);
    // A version 4 matrix profile has no tables on the reference medium, so its own black is
    // measured colorimetrically. With tables, the fixed black applies. This test has to precede
    // the table check below, which could otherwise give no answer.
    if (has_reference_black(profile, intent))
        return is_shaper ? cmsBlackFromDarkestColorant(ctx, profile, CMS_INTENT_RELATIVE_COLORIMETRIC)
                         : perceptual_black;
    if (intent == CMS_INTENT_RELATIVE_COLORIMETRIC && profile.is_cmyk() && profile.is_printer())
        return cmsBlackFromPerceptualBlack(ctx, profile);
    if (!is_shaper && !cmsHasTag(profile, lut_tag(Direction::input, intent)))
        return std::nullopt;
    return cmsBlackFromDarkestColorant(ctx, profile, intent);
}

std::optional<cmsXYZ> cmsDestinationBlackPoint(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent)
{
    // All four conditions are needed for a ramp. A version 4 perceptual intent, for instance, goes
    // to the source query, which already knows the reference black; an intent without a black
    // point goes there too and comes back empty.
    const bool needs_measuring = has_black_point(profile, intent) && !has_reference_black(profile, intent) &&
                                 is_plain_device_space(profile.header.colour_space) &&
                                 cmsHasTag(profile, lut_tag(Direction::output, intent));
    return needs_measuring ? black_from_round_trip(ctx, profile, intent) : cmsSourceBlackPoint(ctx, profile, intent);
}

} // namespace kx::cms
