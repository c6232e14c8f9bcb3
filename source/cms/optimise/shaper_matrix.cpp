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
        for (size_t input = 0; input < 3; ++input) {
            InputShaper shaper;
            cmsFillInputShaper(ctx, *stages.input_curves->curves[input], shaper);
            for (size_t byte = 0; byte < shaper.size(); ++byte)
                for (size_t output = 0; output < 3; ++output)
                    terms_[input][byte][output] = to_fixed(stages.matrix[3 * output + input]) * int64_t{shaper[byte]};
        }
        // The offset and the rounding ride on the first input's terms.
        for (size_t output = 0; output < 3; ++output) {
            cmsFillOutputShaper(ctx, *stages.output_curves->curves[output], output_shapers_[output]);
            const int64_t offset = stages.offsets.empty() ? 0 : to_fixed(stages.offsets[output]);
            for (Sums &terms : terms_[0])
                terms[output] += offset * one + one / 2;
        }
    }

    void evaluate(cmsEngineContext *, const Word *in, Word *out) const override
    {
        const Sums sums = sum(static_cast<uint8_t>(in[0]), static_cast<uint8_t>(in[1]), static_cast<uint8_t>(in[2]));
        for (size_t i = 0; i < 3; ++i)
            out[i] = output(i, sums[i]);
    }

    bool converts_bytes() const override { return byte_output_; }

    void convert_bytes(const ByteRun &run) const override
    {
        convert_run<3, 3>(run, [this](const auto &in, auto &out) {
            const Sums sums = sum(in[0], in[1], in[2]);
            out = {static_cast<uint8_t>(output(0, sums[0])), static_cast<uint8_t>(output(1, sums[1])),
                   static_cast<uint8_t>(output(2, sums[2]))};
        });
    }

private:
    using Sums = std::array<int64_t, 3>;
    using InputShaper = std::array<int32_t, 256>;
    using OutputShaper = std::array<Word, one + 1>;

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

    /// The rows of the matrix applied to the shaped inputs, with the offsets and the rounding.
    Sums sum(uint8_t red, uint8_t green, uint8_t blue) const
    {
        Sums sums;
        for (size_t i = 0; i < 3; ++i)
            sums[i] = terms_[0][red][i] + terms_[1][green][i] + terms_[2][blue][i];
        return sums;
    }

    Word output(size_t channel, int64_t sum) const
    {
        // Masking with the sign keeps the compiler from branching on colours out of gamut.
        const auto positive = static_cast<uint64_t>(sum & ~(sum >> 63));
        return output_shapers_[channel][static_cast<size_t>(std::min<uint64_t>(positive >> fraction_bits, one))];
    }

    bool byte_output_;
    /// For each input and each of its bytes, its shaped value times each row's coefficient, and for the first input
    /// the offset and the rounding as well. Within the limits of to_fixed three terms and a bias cannot overflow.
    std::array<std::array<Sums, 256>, 3> terms_;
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
