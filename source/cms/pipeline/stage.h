// Stages: the functions from a few float channels to a few others that pipelines are made of.
#pragma once

#include "cms/math/curve.h"
#include "cms/math/matrix.h"
#include "support/function_ref.h"

namespace kx::cms {

/// Plug-ins may add codes of their own. The codes of the kinds that profiles store are their ICC.1 signatures.
enum class cmsStageType : cmsSignature {
    curves = "cvst"_sig,
    matrix = "matf"_sig,
    clut = "clut"_sig,
    lab_to_xyz = "x2l "_sig,
    xyz_to_lab = "l2x "_sig,
    clip = "clp "_sig,
    named_colour = "ncl "_sig,

    // What a stage of one of the kinds above may be known to do.
    identity = "idn "_sig,
    lab_v2_to_v4 = "2 4 "_sig,
    lab_v4_to_v2 = "4 2 "_sig,
    encode_xyz = "d2x "_sig,
    decode_xyz = "x2d "_sig,
    encode_lab = "d2l "_sig,
    decode_lab = "l2d "_sig,
};

class cmsStageRecord {
public:
    cmsStageType type;
    cmsStageType implements; ///< Lets the optimiser drop stages that cancel.
    uint32_t inputs;
    uint32_t outputs;

    /// `in` and `out` do not overlap.
    virtual void evaluate(cmsEngineContext *ctx, const float *in, float *out) const = 0;
    virtual Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const = 0;
    virtual void dispose(cmsEngineContext *) {}

    /// This stage as one of the stock kinds below, or null.
    template <class Kind>
    Kind *as()
    {
        return type == Kind::kind ? static_cast<Kind *>(this) : nullptr;
    }

protected:
    cmsStageRecord(cmsStageType kind, uint32_t input_count, uint32_t output_count)
        : type(kind), implements(kind), inputs(input_count), outputs(output_count)
    {
    }
};

Owner<cmsStageRecord> cmsDupStage(cmsEngineContext *ctx, const cmsStageRecord &stage);

inline Owner<cmsStageRecord> duplicate(cmsEngineContext *ctx, const cmsStageRecord &stage)
{
    return cmsDupStage(ctx, stage);
}

/// Marks what a new stage implements.
Owner<cmsStageRecord> implementing(cmsStageType function, Owner<cmsStageRecord> stage);

/// A stage with one tone curve for each channel.
struct cmsCurveSetData final : cmsStageRecord {
    static constexpr cmsStageType kind = cmsStageType::curves;

    Array<Box<cmsToneCurve>> curves;

    explicit cmsCurveSetData(uint32_t channels) : cmsStageRecord(kind, channels, channels) {}
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const override;
    Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const override;
    void dispose(cmsEngineContext *ctx) override { curves.dispose(ctx); }
};

/// Asks `make_curve` for the curve of each channel in turn, and fails with the first that it cannot make.
Owner<cmsCurveSetData> cmsNewCurveStage(cmsEngineContext *ctx, uint32_t channels,
                                        FunctionRef<Owner<cmsToneCurve>(uint32_t channel)> make_curve);
Owner<cmsStageRecord> cmsNewIdentityStage(cmsEngineContext *ctx, uint32_t channels);
bool cmsCurvesAllLinear(const cmsCurveSetData &stage);

/// A stage that multiplies by a matrix and adds offsets.
struct cmsMatrixData final : cmsStageRecord {
    static constexpr cmsStageType kind = cmsStageType::matrix;

    Array<double> coefficients; ///< A row for each output.
    Array<double> offsets;      ///< One for each output, or none.

    cmsMatrixData(uint32_t input_count, uint32_t output_count) : cmsStageRecord(kind, input_count, output_count) {}
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const override;
    Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const override;
    void dispose(cmsEngineContext *ctx) override;

    /// The coefficients, provided that they are three by three.
    std::optional<cmsMat3> square() const;
    double offset(uint32_t output) const { return offsets.empty() ? 0 : offsets[output]; }
};

Owner<cmsMatrixData> cmsNewMatrixStage(cmsEngineContext *ctx, uint32_t inputs, uint32_t outputs,
                                       std::span<const double> coefficients, std::span<const double> offsets = {});

/// A stage without data of its own.
using cmsStageEvalFn = void (*)(const float *in, float *out, uint32_t channels);
Owner<cmsStageRecord> cmsNewStage(cmsEngineContext *ctx, cmsStageType type, uint32_t channels, cmsStageEvalFn function);

Owner<cmsStageRecord> new_clip_stage(cmsEngineContext *ctx, uint32_t channels);
Owner<cmsStageRecord> cmsNewLabToXyzStage(cmsEngineContext *ctx);
Owner<cmsStageRecord> cmsNewXyzToLabStage(cmsEngineContext *ctx);

// Version 2 profiles end the Lab ranges at 0xFF00, version 4 profiles and pipelines at 0xFFFF.
Owner<cmsStageRecord> cmsNewLabV2ToV4Stage(cmsEngineContext *ctx);
Owner<cmsStageRecord> cmsNewLabV4ToV2Stage(cmsEngineContext *ctx);
Owner<cmsStageRecord> cmsNewLabV2ToV4CurveStage(cmsEngineContext *ctx);

// Float tags work on Lab and XYZ as they are, pipelines on values scaled to 0..1.
Owner<cmsStageRecord> new_lab_decoding_stage(cmsEngineContext *ctx);
Owner<cmsStageRecord> new_lab_encoding_stage(cmsEngineContext *ctx);
Owner<cmsStageRecord> new_xyz_decoding_stage(cmsEngineContext *ctx);
Owner<cmsStageRecord> cmsNewXyzScaleStage(cmsEngineContext *ctx);

} // namespace kx::cms
