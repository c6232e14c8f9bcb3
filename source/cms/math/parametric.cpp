/*
 * Evaluates curve formulas and their inverses, and finds the evaluator for a type.
 * cmsFindParametricType looks a type up by its magnitude, so one entry covers both directions; the
 * evaluator then tells them apart by the sign it is passed. The built-in evaluator sends types 1
 * to 6 through PowerCurve and gives 0 for a type it does not know.
 */
#include "cms/math/parametric.h"

#include <cmath>

namespace kx::cms {
namespace {

/// Too close to zero to divide by.
bool is_small(double value)
{
    return std::abs(value) < 1e-4;
}

/// The parameters of types 1 to 6 under the letters of ICC.1, whose core is (a x + b) ^ g.
struct PowerCurve {
    double g, a, b, c, d, e, f;

    // All seven are read whatever the type, which the fixed ten-entry array allows.
    explicit PowerCurve(const CurveParameters &p) : g(p[0]), a(p[1]), b(p[2]), c(p[3]), d(p[4]), e(p[5]), f(p[6]) {}

    /// 0 where the base is not positive.
    double power(double x) const
    {
        const double base = a * x + b;
        // pow would give NaN for a negative base with a fractional exponent.
        return base > 0 ? std::pow(base, g) : 0;
    }

    // Divides by a, so inverse() rules out a small one before calling this.
    double root(double y) const { return (std::pow(y, 1 / g) - b) / a; }

    /// Below zero only a straight line has a value.
    double below_zero(double x) const { return is_small(g - 1) ? x : 0; }

    double toe_inverse(double y) const { return is_small(c) ? 0 : y / c; }

    double forward(int32_t type, double x) const
    {
        switch (type) {
        case 1:
            return x < 0 ? below_zero(x) : std::pow(x, g);
        case 2:
            return !is_small(a) && x >= -b / a ? power(x) : 0;
        case 3:
            if (is_small(a))
                return 0;
            // The cut never lies below 0: with a = 1 and b = 0.5, x = -0.2 gives c although its
            // base is 0.3.
            return x < std::max(-b / a, 0.0) ? c : power(x) + c;
        case 4:
            return x >= d ? power(x) : c * x;
        case 5:
            return x >= d ? power(x) + e : c * x + f;
        default:
            // Type 6. Unlike in power(), a base of exactly 0 still goes through pow.
            return a * x + b < 0 ? c : std::pow(a * x + b, g) + c;
        }
    }

    double inverse(int32_t type, double y) const
    {
        if (type == 1) {
            if (y < 0)
                return below_zero(y);
            return is_small(g) ? CMS_CURVE_POS_INF : std::pow(y, 1 / g);
        }
        if (is_small(a))
            return 0;
        switch (type) {
        case 2:
            return is_small(g) || y < 0 ? 0 : std::max(0.0, root(y));
        case 3:
            if (y < c)
                return -b / a;
            return y > c ? root(y - c) : 0;
        case 4:
            if (is_small(g))
                return 0;
            // The power part's value at d decides. With g = 2, a = 1, b = 0 and c = d = 0.5 that
            // is 0.25, so 0.36 leads back to 0.6 and 0.1 to 0.2.
            return y >= (a * d + b < 0 ? 0 : std::pow(a * d + b, g)) ? root(y) : toe_inverse(y);
        case 5:
            // Here the end of the straight part decides, not the start of the power part.
            if (y >= c * d + f)
                return y < e ? 0 : root(y - e);
            return toe_inverse(y - f);
        default:
            return y < c ? 0 : root(y - c);
        }
    }
};

double logarithm(const CurveParameters &p, double x)
{
    const double argument = p[2] * std::pow(x, p[0]) + p[3];
    return argument > 0 ? p[1] * std::log10(argument) + p[4] : p[4];
}

double inverse_logarithm(const CurveParameters &p, double y)
{
    if (is_small(p[0]) || is_small(p[1]) || is_small(p[2]))
        return 0;
    // Undoes logarithm() from the outside in: with parameters 2, 1, 4, 0, 0, y = 2 becomes 100,
    // then 25, then 5.
    return std::pow((std::pow(10.0, (y - p[4]) / p[1]) - p[3]) / p[2], 1 / p[0]);
}

double exponential(const CurveParameters &p, double x)
{
    return p[0] * std::pow(p[1], p[2] * x + p[3]) + p[4];
}

double inverse_exponential(const CurveParameters &p, double y)
{
    if (y < p[4] || is_small(p[0]) || is_small(p[2]))
        return 0;
    return (std::log((y - p[4]) / p[0]) / std::log(p[1]) - p[3]) / p[2];
}

constexpr int32_t last_power_type = 6;
constexpr int32_t s_shape = 108;

} // namespace

double cmsDefaultParametricEval(cmsEngineContext *, int32_t type, const CurveParameters &p, double x)
{
    if (type >= 1 && type <= last_power_type)
        return PowerCurve{p}.forward(type, x);
    if (type <= -1 && type >= -last_power_type)
        return PowerCurve{p}.inverse(-type, x);
    switch (type) {
    case 7:
        return logarithm(p, x);
    case -7:
        return inverse_logarithm(p, x);
    case 8:
        return exponential(p, x);
    case -8:
        return inverse_exponential(p, x);
    case s_shape:
        // With p[0] = 0.5, x = 0.5 gives 0.75 squared, or 0.5625, which the inverse below takes
        // back to 0.5.
        return is_small(p[0]) ? 0 : std::pow(1 - std::pow(1 - x, 1 / p[0]), 1 / p[0]);
    case -s_shape:
        return 1 - std::pow(1 - std::pow(x, p[0]), p[0]);
    default:
        return 0;
    }
}

uint32_t built_in_parameter_count(int32_t type)
{
    constexpr std::array<uint32_t, 9> counts{0, 1, 3, 4, 5, 7, 4, 5, 5};
    // A negative type becomes a huge index and fails the test.
    const auto index = static_cast<size_t>(type);
    if (index < counts.size())
        return counts[index];
    return type == s_shape ? 1 : 0;
}

std::optional<ParametricType> cmsFindParametricType(cmsEngineContext *ctx, int32_t type)
{
    // Widened first, because the magnitude of the lowest int32_t does not fit in that type.
    const auto forward_type = static_cast<int32_t>(std::abs(int64_t{type}));

    std::optional<ParametricType> found;
    resolve(ctx).parametric_curves.find([&](const cmsParametricPlugin &plugin) {
        for (uint32_t i = 0; i < std::min(plugin.function_count, plugin.max_functions) && !found; ++i)
            if (plugin.types[i] == forward_type)
                found = {plugin.parameter_counts[i], plugin.evaluator};
        return found.has_value();
    });
    // The built-in formula comes last, so that a plug-in can replace it.
    if (const uint32_t count = built_in_parameter_count(forward_type); count != 0 && !found)
        found = {count, cmsDefaultParametricEval};
    return found;
}

} // namespace kx::cms
