// The formulas behind parametric curve segments.
//
// Types 1 to 5 are the functions 0 to 4 of ICC.1's parametricCurveType, 6 to 8 the functions 0 to 2 of its
// formulaCurveSegment, and 108 is an S-shaped curve. A negative type is the inverse of the positive one.
#pragma once

#include <array>
#include <optional>

#include "cms/core/context.h"

namespace kx::cms {

inline constexpr float CMS_CURVE_NEG_INF = -1e22f;
inline constexpr float CMS_CURVE_POS_INF = 1e22f;

using CurveParameters = std::array<double, 10>;

using cmsParametricEvaluator = double (*)(cmsEngineContext *ctx, int32_t type, const CurveParameters &parameters,
                                          double x);

/// Adds or replaces formulas.
struct cmsParametricPlugin : cmsPluginHeader {
    static constexpr uint32_t max_functions = 20;

    uint32_t function_count = 0;
    std::array<int32_t, max_functions> types{};
    std::array<uint32_t, max_functions> parameter_counts{};
    cmsParametricEvaluator evaluator = nullptr;
};

struct ParametricType {
    uint32_t parameter_count;
    cmsParametricEvaluator evaluator;
};

/// The formula for a type or its inverse: the newest plug-in's, or else the built-in one.
std::optional<ParametricType> cmsFindParametricType(cmsEngineContext *ctx, int32_t type);

/// The number of parameters of a built-in type; 0 for any other.
uint32_t built_in_parameter_count(int32_t type);

double cmsDefaultParametricEval(cmsEngineContext *ctx, int32_t type, const CurveParameters &parameters, double x);

} // namespace kx::cms
