/*
 * Keeps a chain of stages in which each one takes as many channels as the one before it gives, and
 * runs colours through it. Stages enter through insert alone, which checks the fit; appending and
 * duplicating go through it too. The pipeline owns its stages by raw pointer and frees them in
 * erase and dispose. Words take the evaluator if there is one, then the identity shortcut, and
 * otherwise the stages by way of floats, while floats always run the stages. The reverse search
 * calls that float path repeatedly.
 */
#include "cms/pipeline/pipeline.h"

#include <cmath>

namespace kx::cms {
namespace {

// The fourth value is left out because the reverse search solves for three inputs only.
Vec3 difference(const Float4 &a, const Float4 &b)
{
    return {double{a[0]} - b[0], double{a[1]} - b[1], double{a[2]} - b[2]};
}

/// The slopes of a pipeline at `x`, where its value is `at_x`.
cmsMat3 jacobian(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline, const Float4 &x, const Float4 &at_x)
{
    constexpr float epsilon = 0.001f;
    cmsMat3 slopes;
    for (size_t input = 0; input < 3; ++input) {
        // Steps back near the top so that the probe stays within 0 to 1: 0.9995 is probed at
        // 0.9985. Dividing by the signed step below keeps the slope's sign right.
        const float step = x[input] < 1 - epsilon ? epsilon : -epsilon;
        Float4 nearby = x;
        nearby[input] += step;
        Float4 at_nearby{};
        pipeline.evaluate(ctx, nearby.data(), at_nearby.data());
        for (size_t output = 0; output < 3; ++output)
            slopes[3 * output + input] = (at_nearby[output] - at_x[output]) / step;
    }
    return slopes;
}

} // namespace

bool cmsPipelineRecord::insert(size_t index, Owner<cmsStageRecord> stage)
{
    if (!stage)
        return false;
    // An end stage has no neighbour to match, so it is held below max_channels instead, the size
    // of the buffers that word evaluation uses. `index` may be at most the number of stages.
    const bool fits_before = index == 0 ? stage->inputs < max_channels : stages_[index - 1]->outputs == stage->inputs;
    const bool fits_after =
        index == stages_.size() ? stage->outputs < max_channels : stage->outputs == stages_[index]->inputs;
    // The pointer is stored before the owner lets go of it, so a failed push leaves the stage with
    // its owner, which frees it.
    if (!fits_before || !fits_after || !stages_.push(stage.context(), stage.get()))
        return false;
    (void)stage.release();
    // Moves the stage just pushed into place: A B C X with index 1 becomes A X B C.
    std::rotate(stages_.begin() + index, stages_.end() - 1, stages_.end());
    inputs_ = stages_.front()->inputs;
    outputs_ = stages_.back()->outputs;
    return true;
}

void cmsPipelineRecord::erase(cmsEngineContext *ctx, size_t index, size_t count)
{
    // The later stages move down after each erasure, so `index` stays put. The channel counts are
    // not updated, which is right only for a run that gives as many channels as it takes.
    while (count-- > 0) {
        destroy(ctx, stages_[index]);
        stages_.erase(index);
    }
}

bool cmsPipelineRecord::append(Owner<cmsPipelineRecord> other)
{
    if (!other)
        return false;
    // An empty pipeline takes over the counts here, so they carry over even when `other` has no
    // stages.
    if (empty()) {
        inputs_ = other->inputs_;
        outputs_ = other->outputs_;
    }
    // Each slot is nulled as its stage leaves, so that `other` does not free it as well. After a
    // failure the stages moved so far stay in this pipeline.
    for (cmsStageRecord *&stage : other->stages_)
        if (!push_back({other.context(), std::exchange(stage, nullptr)}))
            return false;
    return true;
}

void cmsPipelineRecord::evaluate(cmsEngineContext *ctx, const Word *in, Word *out) const
{
    if (evaluator_)
        evaluator_->evaluate(ctx, in, out);
    else if (is_identity_)
        std::copy_n(in, inputs_, out);
    else
        evaluate_stages(ctx, stages_, {in, inputs_}, {out, outputs_});
}

void cmsPipelineRecord::evaluate(cmsEngineContext *ctx, const float *in, float *out) const
{
    evaluate_stages(ctx, stages_, {in, inputs_}, {out, outputs_});
}

void cmsPipelineRecord::dispose(cmsEngineContext *ctx)
{
    // Goes first, as the evaluator may refer to the stages freed below.
    evaluator_.dispose(ctx);
    for (cmsStageRecord *stage : stages_)
        destroy(ctx, stage);
    stages_.dispose(ctx);
}

Owner<cmsPipelineRecord> cmsNewPipeline(cmsEngineContext *ctx, uint32_t inputs, uint32_t outputs)
{
    if (inputs >= max_channels || outputs >= max_channels)
        return {};
    return make<cmsPipelineRecord>(ctx, inputs, outputs);
}

Owner<cmsPipelineRecord> cmsDupPipeline(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline)
{
    auto copy = cmsNewPipeline(ctx, pipeline.inputs(), pipeline.outputs());
    if (!copy)
        return {};
    // A failed copy arrives as an empty owner, which push_back refuses, so one test covers both
    // failures.
    for (const cmsStageRecord *stage : pipeline.stages())
        if (!copy->push_back(cmsDupStage(ctx, *stage)))
            return {};
    copy->save_as_8_bit = pipeline.save_as_8_bit;
    return copy;
}

void evaluate_stages(cmsEngineContext *ctx, Stages stages, std::span<const float> in, std::span<float> out)
{
    if (stages.empty()) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = i < in.size() ? in[i] : 0;
        return;
    }
    // Stages take turns with two buffers, so none reads the one it writes: three stages go from
    // `in` to buffer 0, to buffer 1, to `out`. Inner stages may be wider than the ends, hence
    // max_stage_channels.
    std::array<float, max_stage_channels> buffers[2];
    const float *from = in.data();
    for (size_t i = 0; i < stages.size(); ++i) {
        float *to = i + 1 == stages.size() ? out.data() : buffers[i % 2].data();
        stages[i]->evaluate(ctx, from, to);
        from = to;
    }
}

void evaluate_stages(cmsEngineContext *ctx, Stages stages, std::span<const Word> in, std::span<Word> out)
{
    std::array<float, max_channels> floats_in;
    std::array<float, max_channels> floats_out;
    cmsWordsToFloat(static_cast<uint32_t>(in.size()), in.data(), floats_in.data());
    evaluate_stages(ctx, stages, std::span{floats_in}.first(in.size()), std::span{floats_out}.first(out.size()));
    cmsFloatToWords(static_cast<uint32_t>(out.size()), floats_out.data(), out.data());
}

bool cmsMatchStages(const cmsPipelineRecord &pipeline, std::span<const cmsStageType> types)
{
    const Stages stages = pipeline.stages();
    // Differing lengths do not match. The test is on `type`, not `implements`, so an identity made
    // of curves counts as curves.
    return std::equal(stages.begin(), stages.end(), types.begin(), types.end(),
                      [](const cmsStageRecord *stage, cmsStageType type) { return stage->type == type; });
}

std::optional<Float4> cmsEvalReverseFloat(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline,
                                          const Float4 &target, const Float4 &hint)
{
    constexpr int max_iterations = 30;
    if ((pipeline.inputs() != 3 && pipeline.inputs() != 4) || pipeline.outputs() != 3)
        return std::nullopt;

    Float4 x{hint[0], hint[1], hint[2], pipeline.inputs() == 4 ? target[3] : 0};
    Float4 best = x;
    double best_error = 1e20;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        Float4 at_x{};
        pipeline.evaluate(ctx, x.data(), at_x.data());
        const Vec3 miss = difference(at_x, target);
        const double error = std::hypot(miss[0], miss[1], miss[2]);
        // Stops as soon as a step brings no gain; `best` then still holds the input before that
        // step.
        if (error >= best_error)
            break;
        best_error = error;
        best = x;
        if (error <= 0)
            break;

        // Newton's step. If an output is twice its input, x is 0.3 and the target 0.8, the miss is
        // -0.2, the correction -0.1, and x becomes 0.4. Without a solution the search gives up,
        // even though it has a `best`.
        const auto correction = cmsMat3Solve(jacobian(ctx, pipeline, x, at_x), miss);
        if (!correction)
            return std::nullopt;
        for (size_t i = 0; i < 3; ++i)
            x[i] = std::clamp(x[i] - static_cast<float>((*correction)[i]), 0.0f, 1.0f);
    }
    return best;
}

} // namespace kx::cms
