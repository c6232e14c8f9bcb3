/*
 * Converts between daylight temperatures and chromaticities, and builds matrices that carry
 * colours from one white to another. The temperature of a white comes from a search through a
 * table of isotherms, while the opposite direction evaluates polynomials. Adaptation needs an
 * invertible cone matrix, and failures come back as an empty optional.
 */
#include "cms/math/white_point.h"

#include <cmath>

#include "cms/core/context.h"

namespace kx::cms {
namespace {

constexpr cmsMat3 bradford_cones{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

/// A line of constant correlated temperature, through a point of the Planckian locus in the CIE 1960 diagram.
struct Isotherm {
    // A mired is a million divided by the temperature in kelvin, so the table runs from infinitely
    // hot at 0 to about 1667 K at 600; the search relies on that order.
    double mired, u, v, slope;

    double distance_to(double point_u, double point_v) const
    {
        return ((point_v - v) - slope * (point_u - u)) / std::sqrt(1 + slope * slope);
    }
};

// A. R. Robertson, J. Opt. Soc. Am. 58 (1968), 1528.
constexpr Isotherm isotherms[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

} // namespace

std::optional<cmsxyY> cmsWhitePointFromTemp(double kelvin)
{
    // Negating the range refuses a NaN too, since both comparisons are false for it.
    if (!(kelvin >= 4000 && kelvin <= 25000)) {
        cmsReportError(nullptr, cmsErrorCode::range, "cmsWhitePointFromTemp: invalid temp");
        return std::nullopt;
    }
    // The daylight locus of CIE 15.
    const double squared = kelvin * kelvin;
    const double cubed = squared * kelvin;
    const double x = kelvin <= 7000 ? -4.6070e9 / cubed + 2.9678e6 / squared + 0.09911e3 / kelvin + 0.244063
                                    : -2.0064e9 / cubed + 1.9018e6 / squared + 0.24748e3 / kelvin + 0.237040;
    return cmsxyY{x, -3.000 * x * x + 2.870 * x - 0.275, 1.0};
}

std::optional<double> cmsTemperatureOfWhitePoint(const cmsxyY &white)
{
    // Changes x and y to the CIE 1960 coordinates in which the isotherms are given.
    const double divisor = -white.x + 6 * white.y + 1.5;
    const double u = 2 * white.x / divisor;
    const double v = 3 * white.y / divisor;

    for (size_t i = 1; i < std::size(isotherms); ++i) {
        const Isotherm &hotter = isotherms[i - 1];
        const Isotherm &cooler = isotherms[i];
        const double before = hotter.distance_to(u, v);
        const double after = cooler.distance_to(u, v);
        // Distances of opposite sign put the point between the two lines. The fraction is then
        // between 0 and 1 and applies to mireds: 0.003 and -0.001 between 150 and 175 give 0.75,
        // so 168.75 mired or about 5926 K.
        if (before / after < 0)
            return 1e6 / (hotter.mired + before / (before - after) * (cooler.mired - hotter.mired));
    }
    return std::nullopt;
}

std::optional<cmsMat3> cmsConeAdaptation(const cmsMat3 &cones, const cmsXYZ &from, const cmsXYZ &to)
{
    const auto inverse = cmsMat3Inverse(cones);
    if (!inverse)
        return std::nullopt;
    const Vec3 source = multiply(cones, to_vector(from));
    const Vec3 target = multiply(cones, to_vector(to));
    // The source white's responses are divisors, so none may be zero. Read from the right, the
    // product below finds cone responses, scales them and turns them back, which takes the source
    // white itself to the target white.
    const cmsMat3 gain = diagonal({target[0] / source[0], target[1] / source[1], target[2] / source[2]});
    return cmsMat3Mul(*inverse, cmsMat3Mul(gain, cones));
}

std::optional<cmsMat3> cmsBradfordAdaptation(const cmsXYZ &from, const cmsXYZ &to)
{
    return cmsConeAdaptation(bradford_cones, from, to);
}

} // namespace kx::cms
