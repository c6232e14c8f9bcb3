// Tone curves: functions of one value, kept as a table of words and, where there is one, as an exact description.
#pragma once

#include <span>

#include "cms/math/interpolation.h"
#include "cms/math/parametric.h"

namespace kx::cms {

/// The entries of a table made from a formula or by sampling.
inline constexpr uint32_t curve_samples = 4096;

inline constexpr int32_t sampled_segment = 0;
inline constexpr int32_t gamma_segment = 1;

/// The piece of a curve for x0 < x <= x1.
struct cmsCurveSegment {
    float x0 = CMS_CURVE_NEG_INF;
    float x1 = CMS_CURVE_POS_INF;
    int32_t type = sampled_segment; ///< Otherwise a parametric type.
    CurveParameters parameters{};
    std::span<const float> points{}; ///< Of a sampled segment: spread evenly over it, both ends included.
};

struct cmsToneCurve {
    /// What evaluates one segment.
    struct Evaluator {
        float lowest_start = CMS_CURVE_POS_INF; ///< Of this segment and all later ones.
        cmsParametricEvaluator formula = nullptr;
        Array<float> points;
        Box<cmsInterpParams> interpolation;

        void dispose(cmsEngineContext *ctx);
    };

    Array<Word> table;
    cmsInterpParams interpolation;
    Array<cmsCurveSegment> segments; ///< Empty for a curve that is only a table.
    Array<Evaluator> evaluators;     ///< One for each segment.
    float highest_end = CMS_CURVE_NEG_INF;

    /// The only segment, when there is just one.
    const cmsCurveSegment *single_segment() const { return segments.size() == 1 ? segments.data() : nullptr; }

    void dispose(cmsEngineContext *ctx);
};

/// A curve with a table of `entries` zeros for the caller to fill, and copies of the segments.
Owner<cmsToneCurve> cmsNewCurve(cmsEngineContext *ctx, size_t entries, std::span<const cmsCurveSegment> segments = {});
Owner<cmsToneCurve> cmsNewTabulatedCurve(cmsEngineContext *ctx, std::span<const Word> table);
Owner<cmsToneCurve> cmsNewSegmentedCurve(cmsEngineContext *ctx, std::span<const cmsCurveSegment> segments);
Owner<cmsToneCurve> cmsNewParametricCurve(cmsEngineContext *ctx, int32_t type, const CurveParameters &parameters);
Owner<cmsToneCurve> new_gamma_curve(cmsEngineContext *ctx, double gamma);

/// A curve through samples over 0..1 that is level beyond both ends.
Owner<cmsToneCurve> cmsCurveFromFloatTable(cmsEngineContext *ctx, std::span<const float> samples);

Owner<cmsToneCurve> duplicate(cmsEngineContext *ctx, const cmsToneCurve &curve);

/// The exact inverse of a single formula, or else a table of the inverse.
Owner<cmsToneCurve> cmsReverseCurve(cmsEngineContext *ctx, const cmsToneCurve &curve);

/// `first` followed by the inverse of `second`.
Owner<cmsToneCurve> cmsJoinCurves(cmsEngineContext *ctx, const cmsToneCurve &first, const cmsToneCurve &second);

Word cmsEvalCurve16(cmsEngineContext *ctx, const cmsToneCurve &curve, Word value);
float cmsEvalCurveFloat(cmsEngineContext *ctx, const cmsToneCurve &curve, float value);
double cmsEvalSegments(cmsEngineContext *ctx, const cmsToneCurve &curve, double x);

// Both look at the table and forgive a little ripple.
bool cmsCurveIsLinear(const cmsToneCurve &curve);
bool cmsCurveIsMonotonic(const cmsToneCurve &curve);

} // namespace kx::cms
