/*
 * Collapses a pipeline made only of curves into a single lookup for each channel. The curves are
 * resampled into one stage; if that is linear an identity pipeline replaces the old one, otherwise
 * an evaluator with filled tables is attached to a pipeline that keeps the curves. The conversion
 * is changed only after everything has succeeded.
 */
#include "cms/optimise/optimise.h"

namespace kx::cms {
namespace {

/// Every curve's value for every possible sample, so that nothing is interpolated.
class CurveTables final : public Evaluator {
public:
    CurveTables(uint32_t channels, bool byte_input) : channels_(channels), sample_bits_(byte_input ? 8 : 16) {}

    bool fill(cmsEngineContext *ctx, const cmsCurveSetData &stage)
    {
        if (!tables_.extend(ctx, channels_ << sample_bits_))
            return false;
        const uint32_t samples = 1u << sample_bits_;
        // This is 257 for bytes and 1 for words, so the last sample lands exactly on 65535, and
        // byte 0x80 stands for 0x8080.
        const uint32_t spacing = word_max / (samples - 1);
        Word *entry = tables_.data();
        // The tables lie end to end, channel by channel, so the stage must have exactly as many
        // curves as there are channels.
        for (const Box<cmsToneCurve> &curve : stage.curves)
            for (uint32_t sample = 0; sample < samples; ++sample)
                *entry++ = cmsEvalCurve16(ctx, *curve, static_cast<Word>(sample * spacing));
        return true;
    }

    void evaluate(cmsEngineContext *, const Word *in, Word *out) const override
    {
        // A byte table is indexed by the high half of the word: channel 2 with 0x8080 reads entry
        // 2 << 8 | 0x80, which is 640.
        for (uint32_t i = 0; i < channels_; ++i)
            out[i] = tables_[i << sample_bits_ | in[i] >> (16 - sample_bits_)];
    }

    bool converts_bytes() const override { return sample_bits_ == 8; }

    void convert_bytes(const ByteRun &run) const override
    {
        with_channel_count(channels_, [&]<uint32_t channels>(Channels<channels>) {
            convert_run<channels, channels>(run, [tables = tables_.data()](const auto &in, auto &out) {
                for (uint32_t i = 0; i < channels; ++i)
                    out[i] = word_to_byte(tables[i << 8 | in[i]]);
            });
        });
    }

    void dispose(cmsEngineContext *ctx) override { tables_.dispose(ctx); }

private:
    uint32_t channels_;
    uint32_t sample_bits_;
    Array<Word> tables_;
};

Owner<cmsPipelineRecord> new_identity_pipeline(cmsEngineContext *ctx, uint32_t channels)
{
    const auto copy = [](const float *in, float *out, uint32_t count) { std::copy_n(in, count, out); };
    auto pipeline = pipeline_of(ctx, cmsNewStage(ctx, cmsStageType::identity, channels, copy));
    if (pipeline)
        pipeline->mark_identity();
    return pipeline;
}

Owner<cmsPipelineRecord> new_table_pipeline(cmsEngineContext *ctx, Owner<cmsCurveSetData> curves, bool byte_input)
{
    auto tables = make<CurveTables>(ctx, curves->inputs, byte_input);
    // Filling comes first because the curves are moved into the pipeline below.
    if (!tables || !tables->fill(ctx, *curves))
        return {};
    auto pipeline = pipeline_of(ctx, std::move(curves));
    return keep_if(pipeline && pipeline->set_evaluator(std::move(tables)), pipeline);
}

} // namespace

bool cmsOptCurvesOnly(cmsEngineContext *ctx, Conversion &conversion)
{
    const Stages stages = conversion.pipeline->stages();
    const auto is_curves = [](const cmsStageRecord *stage) { return stage->type == cmsStageType::curves; };
    if (conversion.has_floats() || !std::all_of(stages.begin(), stages.end(), is_curves))
        return false;

    // Curves never mix channels, so raising all inputs together samples each channel's whole chain
    // of curves at once.
    auto curves = sample_gray_axis(ctx, *conversion.pipeline);
    if (!curves)
        return false;
    auto optimised = cmsCurvesAllLinear(*curves)
                         ? new_identity_pipeline(ctx, curves->inputs)
                         : new_table_pipeline(ctx, std::move(curves), conversion.input.bytes == 1);
    if (!optimised)
        return false;
    conversion.pipeline = std::move(optimised);
    conversion.flags |= CMS_FLAG_NO_CACHE;
    return true;
}

} // namespace kx::cms
