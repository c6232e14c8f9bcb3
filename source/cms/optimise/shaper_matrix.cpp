#include <cmath>

#include "cms/optimise/optimise.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

// The numbers between the two sets of curves have 14 bits of fraction.
constexpr int fraction_bits = 14;
constexpr int32_t one = 1 << fraction_bits;

int32_t to_fixed(double value)
{
    // Within this range three products and an offset fit 64 bits.
    constexpr int32_t limit = 1 << 30;
    return std::clamp(saturate<int32_t>(std::floor(value * one + 0.5)), -limit, limit);
}

/// The stages that this optimisation takes, with two matrices made one.
struct ShaperStages {
    const cmsCurveSetData *input_curves;
    cmsMat3 matrix;
    std::span<const double> offsets;
    const cmsCurveSetData *output_curves;
};

std::optional<ShaperStages> take_apart(const cmsPipelineRecord &pipeline)
{
    StageCursor cursor{pipeline};
    const auto *input_curves = cursor.take<cmsCurveSetData>();
    const auto *first = cursor.take<cmsMatrixData>();
    const auto *second = cursor.take<cmsMatrixData>();
    const auto *output_curves = cursor.take<cmsCurveSetData>();
    if (!input_curves || !first || !first->square() || !output_curves || !cursor.done())
        return std::nullopt;
    if (!second)
        return ShaperStages{input_curves, *first->square(), first->offsets, output_curves};
    if (!first->offsets.empty() || !second->square())
        return std::nullopt;
    return ShaperStages{input_curves, cmsMat3Mul(*second->square(), *first->square()), second->offsets, output_curves};
}

class ShaperMatrix final : public Evaluator {
public:
    ShaperMatrix(cmsEngineContext *ctx, const ShaperStages &stages, bool byte_output) : byte_output_(byte_output)
    {
        for (size_t i = 0; i < 3; ++i) {
            cmsFillInputShaper(ctx, *stages.input_curves->curves[i], input_shapers_[i]);
            cmsFillOutputShaper(ctx, *stages.output_curves->curves[i], output_shapers_[i]);
            const int64_t offset = stages.offsets.empty() ? 0 : to_fixed(stages.offsets[i]);
            rows_[i] = {to_fixed(stages.matrix[3 * i]), to_fixed(stages.matrix[3 * i + 1]),
                        to_fixed(stages.matrix[3 * i + 2]), offset * one + one / 2};
        }
    }

    void evaluate(cmsEngineContext *, const Word *in, Word *out) const override
    {
        const Linear linear =
            shape(static_cast<uint8_t>(in[0]), static_cast<uint8_t>(in[1]), static_cast<uint8_t>(in[2]));
        for (size_t i = 0; i < 3; ++i)
            out[i] = output(i, linear);
    }

    bool converts_bytes() const override { return byte_output_; }

    void convert_bytes(const ByteRun &run) const override
    {
        convert_run<3, 3>(run, [this](const auto &in, auto &out) {
            const Linear linear = shape(in[0], in[1], in[2]);
            out = {static_cast<uint8_t>(output(0, linear)), static_cast<uint8_t>(output(1, linear)),
                   static_cast<uint8_t>(output(2, linear))};
        });
    }

private:
    using Linear = std::array<int64_t, 3>;
    using InputShaper = std::array<int32_t, 256>;
    using OutputShaper = std::array<Word, one + 1>;

    struct Row {
        int32_t red, green, blue;
        int64_t bias; ///< The offset and the rounding, at the scale of the products.
    };

    static void cmsFillInputShaper(cmsEngineContext *ctx, const cmsToneCurve &curve, InputShaper &shaper)
    {
        for (size_t i = 0; i < shaper.size(); ++i)
            shaper[i] = to_fixed(cmsEvalCurveFloat(ctx, curve, static_cast<float>(i) / 255));
    }

    /// For output in bytes, both halves of each word hold the finished byte.
    void cmsFillOutputShaper(cmsEngineContext *ctx, const cmsToneCurve &curve, OutputShaper &shaper) const
    {
        for (size_t i = 0; i < shaper.size(); ++i) {
            const Word word = unit_to_word(cmsEvalCurveFloat(ctx, curve, static_cast<float>(i) / one));
            shaper[i] = byte_output_ ? byte_to_word(word_to_byte(word)) : word;
        }
    }

    Linear shape(uint8_t red, uint8_t green, uint8_t blue) const
    {
        return {input_shapers_[0][red], input_shapers_[1][green], input_shapers_[2][blue]};
    }

    Word output(size_t channel, const Linear &linear) const
    {
        const Row &row = rows_[channel];
        const int64_t sum = row.red * linear[0] + row.green * linear[1] + row.blue * linear[2] + row.bias;
        // Masking with the sign keeps the compiler from branching on colours out of gamut.
        const auto positive = static_cast<uint64_t>(sum & ~(sum >> 63));
        return output_shapers_[channel][static_cast<size_t>(std::min<uint64_t>(positive >> fraction_bits, one))];
    }

    bool byte_output_;
    std::array<Row, 3> rows_;
    std::array<InputShaper, 3> input_shapers_;
    std::array<OutputShaper, 3> output_shapers_;
};

} // namespace

bool cmsOptShaperMatrix(cmsEngineContext *ctx, Conversion &conversion)
{
    if (conversion.input.channels != 3 || conversion.output.channels != 3 || conversion.input.bytes != 1)
        return false;
    const auto stages = take_apart(*conversion.pipeline);
    if (!stages)
        return false;
    auto optimised =
        pipeline_of(ctx, cmsDupStage(ctx, *stages->input_curves), cmsDupStage(ctx, *stages->output_curves));
    if (!optimised)
        return false;

    if (stages->offsets.empty() && cmsMat3IsIdentity(stages->matrix)) {
        conversion.pipeline = std::move(optimised);
        cmsOptCurvesOnly(ctx, conversion);
        return true;
    }
    const bool byte_output = conversion.output.bytes == 1;
    if (!optimised->insert(1, cmsNewMatrixStage(ctx, 3, 3, stages->matrix, stages->offsets)) ||
        !optimised->set_evaluator(make<ShaperMatrix>(ctx, ctx, *stages, byte_output)))
        return false;
    conversion.pipeline = std::move(optimised);
    conversion.flags |= CMS_FLAG_NO_CACHE;
    conversion.output.optimised |= byte_output;
    return true;
}

} // namespace kx::cms
