/*
 * Provides the basic stages of a pipeline: a curve for each channel, a matrix with offsets, and
 * plain functions over floats. The constructors check counts and sizes and return nothing when
 * something is missing, which lets the evaluate methods loop without tests. Many conversions are
 * ordinary curve or matrix stages labelled through `implements`: `type` tells how a stage is
 * built, `implements` what it amounts to.
 */
#include "cms/pipeline/stage.h"

namespace kx::cms {
namespace {

// Holds nothing but a function pointer, so a clone is a plain copy. The function gets the channel
// count and writes as many values as it reads.
class FunctionStage final : public cmsStageRecord {
public:
    FunctionStage(cmsStageType kind, uint32_t channels, cmsStageEvalFn function)
        : cmsStageRecord(kind, channels, channels), function_(function)
    {
    }

    void evaluate(cmsEngineContext *, const float *in, float *out) const override { function_(in, out, inputs); }
    Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const override { return make<FunctionStage>(ctx, *this); }

private:
    cmsStageEvalFn function_;
};

bool is_channel_count(uint32_t channels)
{
    // The upper limit is the size of the buffers between stages in evaluate_stages; a wider stage
    // would write past them.
    return channels >= 1 && channels <= max_stage_channels;
}

Owner<cmsStageRecord> new_scaling_stage(cmsEngineContext *ctx, cmsStageType function, const Vec3 &factors,
                                        std::span<const double> offsets = {})
{
    return implementing(function, cmsNewMatrixStage(ctx, 3, 3, diagonal(factors), offsets));
}

constexpr Vec3 all(double value)
{
    return {value, value, value};
}

} // namespace

Owner<cmsStageRecord> cmsDupStage(cmsEngineContext *ctx, const cmsStageRecord &stage)
{
    // Curve and matrix clones are built anew by their constructors, which know nothing of the
    // label, so it is put back here. Call this and not clone() when the label matters.
    return implementing(stage.implements, stage.clone(ctx));
}

Owner<cmsStageRecord> implementing(cmsStageType function, Owner<cmsStageRecord> stage)
{
    // An empty owner passes through, so a constructor's result can be wrapped without testing it
    // first.
    if (stage)
        stage->implements = function;
    return stage;
}

void cmsCurveSetData::evaluate(cmsEngineContext *ctx, const float *in, float *out) const
{
    for (uint32_t i = 0; i < inputs; ++i)
        out[i] = cmsEvalCurveFloat(ctx, *curves[i], in[i]);
}

Owner<cmsStageRecord> cmsCurveSetData::clone(cmsEngineContext *ctx) const
{
    return cmsNewCurveStage(ctx, inputs, [&](uint32_t channel) { return duplicate(ctx, *curves[channel]); });
}

Owner<cmsCurveSetData> cmsNewCurveStage(cmsEngineContext *ctx, uint32_t channels,
                                        FunctionRef<Owner<cmsToneCurve>(uint32_t channel)> make_curve)
{
    if (!is_channel_count(channels))
        return {};
    auto stage = make<cmsCurveSetData>(ctx, channels);
    if (!stage || !stage->curves.extend(ctx, channels))
        return {};
    // Evaluation dereferences every curve, so a stage with a gap must not get out. If one curve is
    // missing, the stage is dropped together with the curves it already took.
    for (uint32_t channel = 0; channel < channels; ++channel)
        if (!stage->curves[channel].take(make_curve(channel)))
            return {};
    return stage;
}

Owner<cmsStageRecord> cmsNewIdentityStage(cmsEngineContext *ctx, uint32_t channels)
{
    return implementing(cmsStageType::identity,
                        cmsNewCurveStage(ctx, channels, [&](uint32_t) { return new_gamma_curve(ctx, 1); }));
}

bool cmsCurvesAllLinear(const cmsCurveSetData &stage)
{
    return std::all_of(stage.curves.begin(), stage.curves.end(),
                       [](const Box<cmsToneCurve> &curve) { return cmsCurveIsLinear(*curve); });
}

void cmsMatrixData::evaluate(cmsEngineContext *, const float *in, float *out) const
{
    // Runs on through all the rows without being reset, as the coefficients lie row by row, one
    // row for each output. The sum is kept in double and rounded to float once, at the end.
    const double *coefficient = coefficients.data();
    for (uint32_t row = 0; row < outputs; ++row) {
        double sum = 0;
        for (uint32_t column = 0; column < inputs; ++column)
            sum += in[column] * *coefficient++;
        out[row] = static_cast<float>(sum + offset(row));
    }
}

Owner<cmsStageRecord> cmsMatrixData::clone(cmsEngineContext *ctx) const
{
    return cmsNewMatrixStage(ctx, inputs, outputs, coefficients, offsets);
}

void cmsMatrixData::dispose(cmsEngineContext *ctx)
{
    coefficients.dispose(ctx);
    offsets.dispose(ctx);
}

std::optional<cmsMat3> cmsMatrixData::square() const
{
    if (inputs != 3 || outputs != 3)
        return std::nullopt;
    cmsMat3 matrix;
    // Only the nine coefficients are returned; a caller that replaces the stage by this matrix has
    // to deal with the offsets itself.
    std::copy_n(coefficients.begin(), matrix.size(), matrix.begin());
    return matrix;
}

Owner<cmsMatrixData> cmsNewMatrixStage(cmsEngineContext *ctx, uint32_t inputs, uint32_t outputs,
                                       std::span<const double> coefficients, std::span<const double> offsets)
{
    // A matrix from 3 channels to 4 needs 12 coefficients, and either no offsets or 4.
    if (!is_channel_count(inputs) || !is_channel_count(outputs) || coefficients.size() != inputs * outputs ||
        (!offsets.empty() && offsets.size() != outputs))
        return {};
    auto stage = make<cmsMatrixData>(ctx, inputs, outputs);
    return keep_if(stage && stage->coefficients.append(ctx, coefficients) && stage->offsets.append(ctx, offsets),
                   stage);
}

Owner<cmsStageRecord> cmsNewStage(cmsEngineContext *ctx, cmsStageType type, uint32_t channels, cmsStageEvalFn function)
{
    if (!is_channel_count(channels))
        return {};
    return make<FunctionStage>(ctx, type, channels, function);
}

Owner<cmsStageRecord> new_clip_stage(cmsEngineContext *ctx, uint32_t channels)
{
    return cmsNewStage(ctx, cmsStageType::clip, channels, [](const float *in, float *out, uint32_t count) {
        // Only negative values change; those above 1 pass through as they are.
        std::transform(in, in + count, out, [](float value) { return value < 0 ? 0 : value; });
    });
}

Owner<cmsStageRecord> cmsNewLabToXyzStage(cmsEngineContext *ctx)
{
    // The stage works on encoded values, so they are decoded before the conversion and encoded
    // again after it.
    return cmsNewStage(ctx, cmsStageType::lab_to_xyz, 3,
                       [](const float *in, float *out, uint32_t) { encode_xyz(cmsLabToXyz(decode_lab(in)), out); });
}

Owner<cmsStageRecord> cmsNewXyzToLabStage(cmsEngineContext *ctx)
{
    return cmsNewStage(ctx, cmsStageType::xyz_to_lab, 3,
                       [](const float *in, float *out, uint32_t) { encode_lab(cmsXyzToLab(decode_xyz(in)), out); });
}

Owner<cmsStageRecord> cmsNewLabV2ToV4Stage(cmsEngineContext *ctx)
{
    // Full lightness is 0xFF00 in the version 2 encoding and 0xFFFF in version 4: 65280 * 257 /
    // 256 is 65535.
    return new_scaling_stage(ctx, cmsStageType::lab_v2_to_v4, all(257.0 / 256));
}

Owner<cmsStageRecord> cmsNewLabV4ToV2Stage(cmsEngineContext *ctx)
{
    return new_scaling_stage(ctx, cmsStageType::lab_v4_to_v2, all(256.0 / 257));
}

Owner<cmsStageRecord> cmsNewLabV2ToV4CurveStage(cmsEngineContext *ctx)
{
    // With 258 entries, entry 256 lies exactly at 0xFF00.
    std::array<Word, 258> table;
    // Entries lie 65535 / 257 = 255 apart, and adding 128 rounds to nearest. Entry 128 lies at
    // 32640 and holds 32768, and entry 256 holds 65535. Entry 257 would come to 65791, so it is
    // capped; inputs above 0xFF00 therefore level off here, whereas the matrix version lets them
    // go past 1.
    for (uint32_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<Word>(std::min<uint32_t>((word_max * i + 128) / 256, word_max));
    return implementing(cmsStageType::lab_v2_to_v4,
                        cmsNewCurveStage(ctx, 3, [&](uint32_t) { return cmsNewTabulatedCurve(ctx, table); }));
}

Owner<cmsStageRecord> new_lab_decoding_stage(cmsEngineContext *ctx)
{
    // The offsets are added after scaling, so an encoded a or b of 0 becomes -128 and 1 becomes
    // 127.
    return new_scaling_stage(ctx, cmsStageType::decode_lab, {100, 255, 255}, Vec3{0, -128, -128});
}

Owner<cmsStageRecord> new_lab_encoding_stage(cmsEngineContext *ctx)
{
    // The inverse of the decoding: (a + 128) / 255 is split into a scale and an offset, so a
    // neutral a of 0 encodes as 128 / 255.
    return new_scaling_stage(ctx, cmsStageType::encode_lab, {1.0 / 100, 1.0 / 255, 1.0 / 255},
                             Vec3{0, 128.0 / 255, 128.0 / 255});
}

Owner<cmsStageRecord> new_xyz_decoding_stage(cmsEngineContext *ctx)
{
    return new_scaling_stage(ctx, cmsStageType::decode_xyz, all(xyz_full_scale));
}

Owner<cmsStageRecord> cmsNewXyzScaleStage(cmsEngineContext *ctx)
{
    // The reciprocal of the factor in new_xyz_decoding_stage, so the two stages cancel out apart
    // from rounding.
    return new_scaling_stage(ctx, cmsStageType::encode_xyz, all(1 / xyz_full_scale));
}

} // namespace kx::cms
