// The two optimisations that sample a pipeline into a table.
#include "cms/optimise/clut_evaluator.h"
#include "cms/optimise/optimise.h"

namespace kx::cms {
namespace {

/// Colour indices cannot be interpolated.
bool can_be_sampled(const Conversion &conversion)
{
    const Stages stages = conversion.pipeline->stages();
    const auto is_named = [](const cmsStageRecord *stage) { return stage->type == cmsStageType::named_colour; };
    return !conversion.has_floats() && std::none_of(stages.begin(), stages.end(), is_named);
}

constexpr uint32_t most_grid_points = 255;

/// What a first stage of curves makes of the values of a uniform grid. Each curve sees only the grid's few values of
/// its input however many nodes there are, so they are worked out once, before the nodes.
class GridCurves {
public:
    GridCurves(cmsEngineContext *ctx, Stages stages, uint32_t inputs, uint32_t points)
        : points_{stages.empty() || stages[0]->type != cmsStageType::curves || stages[0]->inputs != inputs ||
                          inputs > max_table_inputs || points > most_grid_points
                      ? 0
                      : points}
    {
        for (uint32_t i = 0; i < points_; ++i) {
            words_[i] = node_word(i, points_);
            std::array<float, max_table_inputs> in;
            in.fill(word_to_unit(words_[i]));
            stages[0]->evaluate(ctx, in.data(), values_[i].data());
        }
    }

    /// The curves' results at a node all of whose inputs are values of the grid; false for any other, and without
    /// curves.
    bool find(std::span<const Word> in, float *out) const
    {
        const auto words = std::span{words_}.first(points_);
        for (size_t channel = 0; channel < in.size(); ++channel) {
            const auto found = std::ranges::lower_bound(words, in[channel]);
            if (found == words.end() || *found != in[channel])
                return false;
            out[channel] = values_[static_cast<size_t>(found - words.begin())][channel];
        }
        return points_ > 0;
    }

private:
    uint32_t points_;
    std::array<Word, most_grid_points> words_;
    std::array<std::array<float, max_table_inputs>, most_grid_points> values_;
};

/// A table of what some consecutive stages of a pipeline do.
Owner<cmsClutData> sample(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline, Stages stages, uint32_t points)
{
    const uint32_t inputs = pipeline.inputs();
    const uint32_t outputs = pipeline.outputs();
    const GridCurves curves{ctx, stages, inputs, points};
    // The stages are only read, so that other threads may evaluate them too, with this context: so they must report
    // nothing through it, as a named colour's stage does for an index out of range; can_be_sampled leaves those out.
    const auto evaluate = [&](const Word *in, Word *out) {
        std::array<float, max_stage_channels> curved;
        if (!curves.find({in, inputs}, curved.data())) {
            evaluate_stages(ctx, stages, {in, inputs}, {out, outputs});
            return;
        }
        // As evaluate_stages would go on from the first stage.
        std::array<float, max_channels> result;
        evaluate_stages(ctx, stages.subspan(1), std::span{curved}.first(inputs), std::span{result}.first(outputs));
        cmsFloatToWords(outputs, result.data(), out);
    };
    return new_sampled_clut(ctx, points, inputs, outputs, evaluate, Sampling::shared);
}

/// Absolute colorimetry simulates the paper, whose white must not become the output's.
bool wants_exact_white(Conversion &conversion)
{
    if (conversion.intent == CMS_INTENT_ABSOLUTE_COLORIMETRIC)
        conversion.flags |= CMS_FLAG_NO_WHITE_FIX_UP;
    return !(conversion.flags & CMS_FLAG_NO_WHITE_FIX_UP);
}

/// Takes the curves at one end of the stages, if there are any and they bend.
const cmsCurveSetData *take_bent_curves(StageCursor &cursor, bool from_back)
{
    StageCursor trial = cursor;
    const auto *curves = trial.take<cmsCurveSetData>(from_back);
    if (!curves || cmsCurvesAllLinear(*curves))
        return nullptr;
    cursor = trial;
    return curves;
}

/// Whether the curve is clipped over more than a twentieth of its length at either end of the range.
bool cmsCurveIsDegenerate(const Box<cmsToneCurve> &curve)
{
    const Array<Word> &table = curve->table;
    const auto zeros = static_cast<size_t>(std::count(table.begin(), table.end(), 0));
    const auto maxima = static_cast<size_t>(std::count(table.begin(), table.end(), word_max));
    return !(zeros == 1 && maxima == 1) && std::max(zeros, maxima) > table.size() / 20;
}

bool any_degenerate(const cmsCurveSetData &stage)
{
    return std::any_of(stage.curves.begin(), stage.curves.end(), cmsCurveIsDegenerate);
}

/// Makes straight lines to the corners of the first and last 2%, where a steep curve would not survive reversal.
void cmsStraightenCurveEnds(std::span<Word> table)
{
    const auto length = static_cast<size_t>(0.02 * static_cast<double>(table.size()) + 0.5);
    const auto draw_line = [&](size_t start, double from, double to) {
        for (size_t i = 0; i <= length; ++i)
            table[start + i] =
                cmsRoundToWord(from + static_cast<double>(i) * (to - from) / static_cast<double>(length));
    };
    const bool ascending = table.back() >= table.front();
    const size_t last_bend = table.size() - length - 1;
    draw_line(0, ascending ? 0 : word_max, table[length]);
    draw_line(last_bend, table[last_bend], ascending ? word_max : 0);
}

/// Curves that take most of the bend out of a pipeline and can be undone.
Owner<cmsCurveSetData> linearising_curves(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline)
{
    const auto *last = StageCursor{pipeline}.take<cmsCurveSetData>(true);
    if (last && any_degenerate(*last))
        return {};
    auto stage = sample_gray_axis(ctx, pipeline);
    if (!stage)
        return {};
    for (Box<cmsToneCurve> &curve : stage->curves) {
        cmsStraightenCurveEnds(curve->table);
        if (!cmsCurveIsMonotonic(*curve))
            return {};
    }
    return keep_if(!any_degenerate(*stage), stage);
}

bool is_chunky_rgb(const PixelFormat &format)
{
    return format.space == cmsSpaceCode::rgb && !format.planar;
}

} // namespace

bool cmsOptResampleToClut(cmsEngineContext *ctx, Conversion &conversion)
{
    const cmsSpaceSignature from = cmsSignatureFromSpaceCode(conversion.input.space);
    const cmsSpaceSignature to = cmsSignatureFromSpaceCode(conversion.output.space);
    if (!can_be_sampled(conversion) || from == 0 || to == 0)
        return false;

    const cmsPipelineRecord &exact = *conversion.pipeline;
    StageCursor cursor{exact};
    const auto *before = conversion.flags & CMS_FLAG_KEEP_INPUT_CURVES ? take_bent_curves(cursor, false) : nullptr;
    const auto *after = conversion.flags & CMS_FLAG_KEEP_OUTPUT_CURVES ? take_bent_curves(cursor, true) : nullptr;
    const uint32_t points = exact.empty() ? 2 : cmsGridPointsFor(from, conversion.flags);

    auto optimised = pipeline_of(ctx, sample(ctx, exact, cursor.rest(), points));
    if (!optimised || (before && !optimised->push_front(cmsDupStage(ctx, *before))) ||
        (after && !optimised->push_back(cmsDupStage(ctx, *after))) ||
        !install_clut_evaluator(ctx, *optimised, conversion.input.bytes == 1))
        return false;
    if (wants_exact_white(conversion))
        cmsKeepWhiteExact(ctx, *optimised, from, to);
    conversion.pipeline = std::move(optimised);
    return true;
}

bool cmsOptPrelinearisedClut(cmsEngineContext *ctx, Conversion &conversion)
{
    constexpr cmsSpaceSignature rgb = "RGB "_sig;
    const bool byte_input = conversion.input.bytes == 1;
    if (!can_be_sampled(conversion) || !is_chunky_rgb(conversion.input) || !is_chunky_rgb(conversion.output) ||
        !(byte_input || conversion.flags & CMS_FLAG_KEEP_INPUT_CURVES))
        return false;
    auto curves = linearising_curves(ctx, *conversion.pipeline);
    if (!curves)
        return false;

    // The table holds what remains once the curves are undone.
    const auto undo = [&](uint32_t channel) { return cmsReverseCurve(ctx, *curves->curves[channel]); };
    const auto remainder = cmsDupPipeline(ctx, *conversion.pipeline);
    if (!remainder || !remainder->push_front(cmsNewCurveStage(ctx, curves->inputs, undo)))
        return false;
    auto optimised = pipeline_of(ctx, std::move(curves),
                                 sample(ctx, *remainder, remainder->stages(), cmsGridPointsFor(rgb, conversion.flags)));
    if (!optimised || !install_clut_evaluator(ctx, *optimised, byte_input) ||
        (wants_exact_white(conversion) && !cmsKeepWhiteExact(ctx, *optimised, rgb, rgb)))
        return false;
    conversion.pipeline = std::move(optimised);
    return true;
}

} // namespace kx::cms
