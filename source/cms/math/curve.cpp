/*
 * Builds, evaluates, inverts and joins tone curves. Nearly everything goes through cmsNewCurve,
 * which allocates a zeroed table and copies the segments; the caller then fills the table, from
 * given words or by sampling the segments. Word evaluation reads the table, while float evaluation
 * prefers the exact segments if there are any, so the two must describe the same function.
 * Inversion flips the sign of a single formula's type where it can and otherwise searches the
 * table. Joining samples one curve through the inverse of another and builds a new segmented curve
 * from the result.
 */
#include "cms/math/curve.h"

#include <cmath>

namespace kx::cms {
namespace {

// find_intervals stores interval numbers in words. With this limit the highest is 65528, which
// can't be mistaken for no_interval.
constexpr size_t max_entries = 65530;

/// Makes the evaluator of a segment, and points the segment at its own copy of the samples.
bool prepare_segment(cmsEngineContext *ctx, cmsCurveSegment &segment, cmsToneCurve::Evaluator &evaluator)
{
    if (segment.type != sampled_segment) {
        const auto type = cmsFindParametricType(ctx, segment.type);
        // A type that isn't found, or that has no evaluator of its own, falls back to the default
        // one. Sampled segments leave `formula` null, and cmsEvalSegments relies on that to tell
        // the two kinds apart.
        evaluator.formula = type && type->evaluator ? type->evaluator : cmsDefaultParametricEval;
        // The copied segment would otherwise still refer to the caller's memory.
        segment.points = {};
        return true;
    }
    if (segment.points.empty() || !evaluator.points.append(ctx, segment.points))
        return false;
    // The evaluator owns the samples, and both the segment and the interpolation refer to them, so
    // `points` must not be resized after this.
    segment.points = evaluator.points;
    const auto params = cmsNewInterpParamsUniform(ctx, segment.points.size(), segment.points.data(), CMS_INTERP_FLOAT);
    return params && evaluator.interpolation.take(make<cmsInterpParams>(ctx, *params));
}

bool copy_segments(cmsEngineContext *ctx, cmsToneCurve &curve, std::span<const cmsCurveSegment> segments)
{
    if (!curve.segments.append(ctx, segments) || !curve.evaluators.extend(ctx, segments.size()))
        return false;
    float lowest_start = CMS_CURVE_POS_INF;
    // Going backwards lets each evaluator record the smallest start among itself and all later
    // segments. Those values never fall as the index rises, which the binary search in
    // find_segment needs: starts of 0.5 and 0 are recorded as 0 and 0.
    for (size_t i = segments.size(); i-- > 0;) {
        if (!prepare_segment(ctx, curve.segments[i], curve.evaluators[i]))
            return false;
        lowest_start = curve.evaluators[i].lowest_start = std::min(lowest_start, segments[i].x0);
        curve.highest_end = std::max(curve.highest_end, segments[i].x1);
    }
    return true;
}

/// The index of the last segment that covers x. A binary search finds the last one that starts below x, and when each
/// segment starts where the one before ends, that is the answer in whatever order the break points come.
std::optional<size_t> find_segment(const cmsToneCurve &curve, double x)
{
    if (x > curve.highest_end)
        return std::nullopt;
    const auto *beyond = std::partition_point(curve.evaluators.begin(), curve.evaluators.end(),
                                              [x](const auto &evaluator) { return evaluator.lowest_start < x; });
    // Everything from `beyond` on starts at or above x and can't cover it. Going back past the
    // first candidate matters only where segments leave gaps or overlap. Since x0 is excluded and
    // x1 included, a shared break point belongs to the segment that ends there.
    for (auto index = static_cast<size_t>(beyond - curve.evaluators.begin()); index-- > 0;)
        if (curve.segments[index].x0 < x && x <= curve.segments[index].x1)
            return index;
    return std::nullopt;
}

constexpr Word no_interval = 0xFFFF;

double reversal_target(size_t index)
{
    // Spreads the indices over the full word range. Neighbouring targets are about 16.004 apart,
    // so most of them are not whole words.
    return static_cast<double>(index) * word_max / (curve_samples - 1);
}

/// For every target of a reversal, the interval of the table that holds it: the highest one when the table ascends,
/// otherwise the lowest. The values met on a walk from that end form one growing range, so a single walk finds all.
std::array<Word, curve_samples> find_intervals(std::span<const Word> table)
{
    std::array<Word, curve_samples> intervals;
    intervals.fill(no_interval);
    if (table.size() < 2)
        return intervals;

    const bool from_top = table.front() < table.back();
    size_t above = 0;
    // This needs no bound on `above`: the last target is 65535, and no table entry is larger.
    while (reversal_target(above) < (from_top ? table.back() : table.front()))
        ++above;
    // The targets in [below, above) are the ones already assigned. Neighbouring intervals share a
    // table entry, so the range grows at its two ends without leaving holes.
    size_t below = above;

    for (size_t step = 0; step + 1 < table.size(); ++step) {
        const auto interval = static_cast<Word>(from_top ? table.size() - 2 - step : step);
        const auto [low, high] = std::minmax(table[interval], table[interval + 1u]);
        // A target goes to the first interval on the walk that contains it and is never
        // reassigned. For the table {0, 65535}, `above` starts at 4095, and interval 0 then takes
        // that target and all those below it.
        while (above < curve_samples && reversal_target(above) <= high)
            intervals[above++] = interval;
        while (below > 0 && reversal_target(below - 1) >= low)
            intervals[--below] = interval;
    }
    return intervals;
}

void reverse_table(std::span<const Word> table, std::span<Word> reversed)
{
    const auto intervals = find_intervals(table);
    const auto input_at = [&](size_t index) {
        return static_cast<double>(index) * word_max / static_cast<double>(table.size() - 1);
    };

    // Targets that the table never reaches continue the last line found.
    double slope = 0;
    // Until a sloping interval turns up, both values are zero, so targets below the lowest entry
    // of the table come out as 0.
    double intercept = 0;
    for (size_t i = 0; i < reversed.size(); ++i) {
        if (const size_t j = intervals[i]; j != no_interval) {
            // A flat interval has no slope to divide by. It is assigned only at the end where the
            // walk starts, because further in, the interval walked before it shares the value and
            // has taken the target. The outer end of the interval is used: {0, 65535, 65535} sends
            // 65535 back to the input 65535.
            if (table[j] == table[j + 1]) {
                reversed[i] = cmsRoundToWord(input_at(table.front() > table.back() ? j : j + 1));
                continue;
            }
            // This is the line through the interval's two points with input and output swapped. A
            // descending table simply gives a negative slope.
            slope = (input_at(j + 1) - input_at(j)) / (table[j + 1] - table[j]);
            intercept = input_at(j + 1) - table[j + 1] * slope;
        }
        reversed[i] = cmsRoundToWord(intercept + slope * reversal_target(i));
    }
}

} // namespace

void cmsToneCurve::Evaluator::dispose(cmsEngineContext *ctx)
{
    points.dispose(ctx);
    interpolation.dispose(ctx);
}

void cmsToneCurve::dispose(cmsEngineContext *ctx)
{
    table.dispose(ctx);
    segments.dispose(ctx);
    evaluators.dispose(ctx);
}

Owner<cmsToneCurve> cmsNewCurve(cmsEngineContext *ctx, size_t entries, std::span<const cmsCurveSegment> segments)
{
    // Zero entries are allowed as long as there are segments; cmsEvalCurve16 then evaluates those
    // directly.
    if (entries > max_entries) {
        cmsReportError(ctx, cmsErrorCode::range, "Couldn't create tone curve of more than 65530 entries");
        return {};
    }
    if (entries == 0 && segments.empty()) {
        cmsReportError(ctx, cmsErrorCode::range, "Couldn't create tone curve with zero segments and no table");
        return {};
    }
    auto curve = make<cmsToneCurve>(ctx);
    if (!curve || !curve->table.extend(ctx, entries) || !copy_segments(ctx, *curve, segments))
        return {};
    // The interpolation is set up before the caller fills the table and reads it in place, so the
    // table may be rewritten but must not be resized.
    const auto interpolation = cmsNewInterpParamsUniform(ctx, entries, curve->table.data(), 0);
    if (!interpolation)
        return {};
    curve->interpolation = *interpolation;
    return curve;
}

Owner<cmsToneCurve> cmsNewTabulatedCurve(cmsEngineContext *ctx, std::span<const Word> table)
{
    auto curve = cmsNewCurve(ctx, table.size());
    if (curve)
        std::copy(table.begin(), table.end(), curve->table.begin());
    return curve;
}

Owner<cmsToneCurve> cmsNewSegmentedCurve(cmsEngineContext *ctx, std::span<const cmsCurveSegment> segments)
{
    // A single gamma within 0.001 of 1 is a straight line, for which two entries are enough. Its
    // table of 0 and 65535 also lets cmsEvalCurve16 return words unchanged.
    const bool straight =
        segments.size() == 1 && segments[0].type == gamma_segment && std::abs(segments[0].parameters[0] - 1) < 0.001;
    const uint32_t entries = straight ? 2 : curve_samples;
    auto curve = cmsNewCurve(ctx, entries, segments);
    // Dividing by entries - 1 puts the last sample exactly at 1. If creation failed, the loop
    // doesn't run and the empty owner is returned.
    for (uint32_t i = 0; curve && i < entries; ++i)
        curve->table[i] = unit_to_word(cmsEvalSegments(ctx, *curve, i / (entries - 1.0)));
    return curve;
}

Owner<cmsToneCurve> cmsNewParametricCurve(cmsEngineContext *ctx, int32_t type, const CurveParameters &parameters)
{
    const auto formula = cmsFindParametricType(ctx, type);
    if (!formula) {
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Invalid parametric curve type %d", type);
        return {};
    }
    cmsCurveSegment segment{.type = type};
    // Only as many parameters as the formula takes are copied; the rest stay zero.
    std::copy_n(parameters.begin(), std::min<size_t>(formula->parameter_count, parameters.size()),
                segment.parameters.begin());
    return cmsNewSegmentedCurve(ctx, {&segment, 1});
}

Owner<cmsToneCurve> new_gamma_curve(cmsEngineContext *ctx, double gamma)
{
    return cmsNewParametricCurve(ctx, gamma_segment, {gamma});
}

Owner<cmsToneCurve> cmsCurveFromFloatTable(cmsEngineContext *ctx, std::span<const float> samples)
{
    constexpr int32_t power_plus_constant = 6;
    // With an exponent of 1 and zeros for the linear part, the formula leaves just its constant,
    // which holds the curve level outside 0..1. An x of 0 falls in the first segment and gives
    // samples.front(), so there is no jump. `samples` must not be empty.
    const std::array segments{
        cmsCurveSegment{.x1 = 0, .type = power_plus_constant, .parameters = {1, 0, 0, samples.front()}},
        cmsCurveSegment{.x0 = 0, .x1 = 1, .points = samples},
        cmsCurveSegment{.x0 = 1, .type = power_plus_constant, .parameters = {1, 0, 0, samples.back()}},
    };
    return cmsNewSegmentedCurve(ctx, segments);
}

Owner<cmsToneCurve> duplicate(cmsEngineContext *ctx, const cmsToneCurve &curve)
{
    // The segments' samples are copied too, so the copy doesn't depend on the original. The table
    // is copied rather than sampled again, which keeps any values written to it directly.
    auto copy = cmsNewCurve(ctx, curve.table.size(), curve.segments);
    if (copy)
        std::copy(curve.table.begin(), curve.table.end(), copy->table.begin());
    return copy;
}

Owner<cmsToneCurve> cmsReverseCurve(cmsEngineContext *ctx, const cmsToneCurve &curve)
{
    const cmsCurveSegment *segment = curve.single_segment();
    // A negative type stands for the inverse of the formula with the same parameters. Curves that
    // already have a negative type, or several segments, are inverted through the table.
    if (segment && segment->type > 0 && cmsFindParametricType(ctx, segment->type))
        return cmsNewParametricCurve(ctx, -segment->type, segment->parameters);

    auto reversed = cmsNewCurve(ctx, curve_samples);
    if (reversed)
        reverse_table(curve.table, reversed->table);
    return reversed;
}

Owner<cmsToneCurve> cmsJoinCurves(cmsEngineContext *ctx, const cmsToneCurve &first, const cmsToneCurve &second)
{
    const auto inverse = cmsReverseCurve(ctx, second);
    Scratch<float> samples{ctx};
    if (!inverse || !samples.extend(ctx, curve_samples))
        return {};
    // Each sample is the inverse of `second` applied to `first`. With gammas of 2.2 and 1.1, an
    // input of 0.5 gives about 0.218 and then 0.25, which is a gamma of 2.
    for (uint32_t i = 0; i < curve_samples; ++i) {
        const float between = cmsEvalCurveFloat(ctx, first, static_cast<float>(i) / (curve_samples - 1));
        samples[i] = cmsEvalCurveFloat(ctx, *inverse, between);
    }
    return cmsCurveFromFloatTable(ctx, samples);
}

double cmsEvalSegments(cmsEngineContext *ctx, const cmsToneCurve &curve, double x)
{
    const auto index = find_segment(curve, x);
    if (!index)
        return CMS_CURVE_NEG_INF;

    const cmsCurveSegment &segment = curve.segments[*index];
    const cmsToneCurve::Evaluator &evaluator = curve.evaluators[*index];
    double y = 0;
    if (evaluator.formula) {
        y = evaluator.formula(ctx, segment.type, segment.parameters, x);
    } else {
        // This is the position within the segment as a fraction: x = 0.75 in a segment from 0.5 to
        // 1 gives 0.5.
        const float along = static_cast<float>(x - segment.x0) / (segment.x1 - segment.x0);
        float sample = 0;
        evaluator.interpolation->evaluate(ctx, &along, &sample);
        y = sample;
    }
    // NaN and infinities of either sign are all replaced by the one positive limit.
    return std::isfinite(y) ? y : CMS_CURVE_POS_INF;
}

Word cmsEvalCurve16(cmsEngineContext *ctx, const cmsToneCurve &curve, Word value)
{
    if (curve.table.empty())
        return unit_to_word(cmsEvalSegments(ctx, curve, word_to_unit(value)));
    // Linked pipelines hold many of these; interpolating in them gives every word back as it was.
    if (curve.table.size() == 2 && curve.table[0] == 0 && curve.table[1] == word_max)
        return value;
    Word result = 0;
    curve.interpolation.evaluate(ctx, &value, &result);
    return result;
}

float cmsEvalCurveFloat(cmsEngineContext *ctx, const cmsToneCurve &curve, float value)
{
    // Without segments the value passes through words, so the result has only 16-bit precision.
    if (curve.segments.empty())
        return word_to_unit(cmsEvalCurve16(ctx, curve, unit_to_word(value)));
    return static_cast<float>(cmsEvalSegments(ctx, curve, value));
}

bool cmsCurveIsLinear(const cmsToneCurve &curve)
{
    // The tolerance is in word units at each entry, so {10, 65530} still counts as linear. An
    // empty table does too.
    constexpr int tolerance = 15;
    const auto entries = static_cast<uint32_t>(curve.table.size());
    for (uint32_t i = 0; i < entries; ++i)
        if (std::abs(curve.table[i] - node_word(i, entries)) > tolerance)
            return false;
    return true;
}

bool cmsCurveIsMonotonic(const cmsToneCurve &curve)
{
    constexpr int ripple = 2;
    const Array<Word> &table = curve.table;
    // The two ends of the table decide which way it should run, and equal ends count as ascending.
    const int direction = !table.empty() && table.back() < table.front() ? -1 : 1;
    // Only neighbours are compared: in an ascending table a drop from 100 to 98 is forgiven and
    // one from 100 to 97 is not, but many small drops in a row also pass.
    const auto steps_back = [direction](Word from, Word to) { return (from - to) * direction > ripple; };
    return std::adjacent_find(table.begin(), table.end(), steps_back) == table.end();
}

} // namespace kx::cms
