// Pipelines: the chains of stages that profiles are read into, linked as, and optimised from.
#pragma once

#include "cms/pipeline/clut.h"
#include "cms/pipeline/evaluator.h"
#include "cms/pipeline/stage.h"

namespace kx::cms {

using Stages = std::span<cmsStageRecord *const>;

/// Evaluation only reads a pipeline, so any number of threads may share one.
class cmsPipelineRecord {
public:
    /// Stores tables with 8 bits an entry when written to a profile.
    bool save_as_8_bit = false;

    cmsPipelineRecord(uint32_t inputs, uint32_t outputs) : inputs_(inputs), outputs_(outputs) {}

    /// The channel counts are those of the end stages, or else the last that the pipeline had.
    uint32_t inputs() const { return inputs_; }
    uint32_t outputs() const { return outputs_; }
    Stages stages() const { return stages_; }
    bool empty() const { return stages_.empty(); }

    // These fail, changing nothing, when the stage is missing or does not fit its neighbours.
    [[nodiscard]] bool insert(size_t index, Owner<cmsStageRecord> stage);
    [[nodiscard]] bool push_front(Owner<cmsStageRecord> stage) { return insert(0, std::move(stage)); }
    [[nodiscard]] bool push_back(Owner<cmsStageRecord> stage) { return insert(stages_.size(), std::move(stage)); }

    /// Frees a run of stages that gives as many channels as it takes.
    void erase(cmsEngineContext *ctx, size_t index, size_t count);

    /// Moves all the stages of another pipeline to the end of this one.
    [[nodiscard]] bool append(Owner<cmsPipelineRecord> other);

    // An evaluator may point into the stages, so it is installed last. It serves words only.
    [[nodiscard]] bool set_evaluator(Owner<Evaluator> evaluator) { return evaluator_.take(std::move(evaluator)); }
    const Evaluator *evaluator() const { return evaluator_.get(); }

    /// Declares that words come out as they go in.
    void mark_identity() { is_identity_ = true; }
    bool is_identity() const { return is_identity_; }

    void evaluate(cmsEngineContext *ctx, const Word *in, Word *out) const;
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const;

    void dispose(cmsEngineContext *ctx);

private:
    Array<cmsStageRecord *> stages_;
    Box<Evaluator> evaluator_;
    uint32_t inputs_;
    uint32_t outputs_;
    bool is_identity_ = false;
};

/// Fails for 16 channels or more.
Owner<cmsPipelineRecord> cmsNewPipeline(cmsEngineContext *ctx, uint32_t inputs, uint32_t outputs);

/// A pipeline of the given stages; it fails if any of them is missing.
template <class... Kinds>
Owner<cmsPipelineRecord> pipeline_of(cmsEngineContext *ctx, Owner<Kinds>... stages)
{
    auto pipeline = cmsNewPipeline(ctx, 0, 0);
    return keep_if(pipeline && (pipeline->push_back(std::move(stages)) && ...), pipeline);
}

/// Copies the stages but not an optimised evaluator.
Owner<cmsPipelineRecord> cmsDupPipeline(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline);

inline Owner<cmsPipelineRecord> duplicate(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline)
{
    return cmsDupPipeline(ctx, pipeline);
}

/// Runs floats through some consecutive stages. With none the input is copied, and further outputs are 0.
void evaluate_stages(cmsEngineContext *ctx, Stages stages, std::span<const float> in, std::span<float> out);

/// The same for words.
void evaluate_stages(cmsEngineContext *ctx, Stages stages, std::span<const Word> in, std::span<Word> out);

/// Whether the stages are exactly of these types.
bool cmsMatchStages(const cmsPipelineRecord &pipeline, std::span<const cmsStageType> types);

/// Takes a run of stages apart from either end.
class StageCursor {
public:
    explicit StageCursor(const cmsPipelineRecord &pipeline) : rest_(pipeline.stages()) {}

    /// The next stage if it is of that kind; otherwise null, and the stage stays.
    template <class Kind>
    Kind *take(bool from_back = false)
    {
        Kind *stage = rest_.empty() ? nullptr : (from_back ? rest_.back() : rest_.front())->template as<Kind>();
        if (stage)
            rest_ = rest_.subspan(from_back ? 0 : 1, rest_.size() - 1);
        return stage;
    }

    Stages rest() const { return rest_; }
    bool done() const { return rest_.empty(); }

private:
    Stages rest_;
};

using Float4 = std::array<float, 4>;

/// Searches by Newton's method for the input that a pipeline of three outputs takes closest to `target`. A fourth
/// input is held at the target's fourth value. Nothing when the pipeline has another shape or is flat on the way.
std::optional<Float4> cmsEvalReverseFloat(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline,
                                          const Float4 &target, const Float4 &hint = {0.3f, 0.3f, 0.3f});

} // namespace kx::cms
