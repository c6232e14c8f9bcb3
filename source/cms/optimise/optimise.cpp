/*
 * Shortens a pipeline and then chooses a faster form for it. Simplification always comes first and
 * repeats its passes until none reports a change, since one removal can bring other stages
 * together. After that the flags and the optimisations decide, each one tried only if those before
 * it declined. The gray-axis sampler serves optimisations that need curves from a whole pipeline.
 */
#include "cms/optimise/optimise.h"

namespace kx::cms {
namespace {

using Type = cmsStageType;

// Encoding is listed only before decoding; a decode followed by an encode stays.
constexpr std::pair<cmsStageType, cmsStageType> inverse_pairs[] = {
    {Type::xyz_to_lab, Type::lab_to_xyz},     {Type::lab_to_xyz, Type::xyz_to_lab},
    {Type::lab_v4_to_v2, Type::lab_v2_to_v4}, {Type::lab_v2_to_v4, Type::lab_v4_to_v2},
    {Type::encode_lab, Type::decode_lab},     {Type::encode_xyz, Type::decode_xyz},
};

bool implements_at(const cmsPipelineRecord &pipeline, size_t index, std::initializer_list<cmsStageType> functions)
{
    const Stages rest = pipeline.stages().subspan(index);
    // The length is tested first, so that the comparison cannot run past the last stage.
    return functions.size() <= rest.size() &&
           std::equal(functions.begin(), functions.end(), rest.begin(),
                      [](cmsStageType function, const cmsStageRecord *stage) { return stage->implements == function; });
}

/// Drops every run of stages that implement these functions in this order.
bool drop_runs(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, std::initializer_list<cmsStageType> functions)
{
    const size_t before = pipeline.stages().size();
    // The index advances only when nothing was erased, because an erasure moves the next stages
    // into its place.
    for (size_t i = 0; i < pipeline.stages().size();) {
        if (implements_at(pipeline, i, functions))
            pipeline.erase(ctx, i, functions.size());
        else
            ++i;
    }
    return pipeline.stages().size() != before;
}

/// Gives up, and claims no change, at the first pair of matrices that it cannot merge.
bool cmsMergeMatrices(cmsEngineContext *ctx, cmsPipelineRecord &pipeline)
{
    constexpr double negligible = 1e-5;
    bool changed = false;
    for (size_t i = 0; i < pipeline.stages().size();) {
        if (!implements_at(pipeline, i, {Type::matrix, Type::matrix})) {
            ++i;
            continue;
        }
        cmsMatrixData &first = *pipeline.stages()[i]->as<cmsMatrixData>();
        const cmsMatrixData &second = *pipeline.stages()[i + 1]->as<cmsMatrixData>();
        if (!first.offsets.empty() || !second.offsets.empty() || !first.square() || !second.square())
            return false;

        // The second matrix stands on the left because the first one acts first on a colour. The
        // product overwrites the first stage, and the index stays there, so a third matrix is
        // merged in turn.
        const cmsMat3 product = cmsMat3Mul(*second.square(), *first.square());
        std::copy(product.begin(), product.end(), first.coefficients.begin());
        pipeline.erase(ctx, i + 1, 1);
        if (cmsMat3IsIdentity(product, negligible))
            pipeline.erase(ctx, i, 1);
        changed = true;
    }
    return changed;
}

} // namespace

void cmsSimplifyPipeline(cmsEngineContext *ctx, cmsPipelineRecord &pipeline)
{
    // The loop ends because each change removes at least one stage. The |= operators do not
    // short-circuit, so each step is called in every pass.
    for (bool changed = true; changed;) {
        changed = drop_runs(ctx, pipeline, {Type::identity});
        for (const auto &[first, second] : inverse_pairs)
            changed |= drop_runs(ctx, pipeline, {first, second});
        changed |= cmsMergeMatrices(ctx, pipeline);
    }
}

bool cmsRunOptimisations(cmsEngineContext *ctx, Conversion &conversion)
{
    cmsSimplifyPipeline(ctx, *conversion.pipeline);
    // This comes before the test for an empty pipeline, so the flag asks for a table even when no
    // stages are left.
    if (conversion.flags & CMS_FLAG_FORCE_CLUT)
        return cmsOptResampleToClut(ctx, conversion);
    if (conversion.pipeline->empty()) {
        conversion.pipeline->mark_identity();
        return true;
    }
    if (conversion.flags & CMS_FLAG_NO_OPTIMISATION)
        return false;

    const auto succeeds = [&](const cmsOptimisationPlugin &plugin) { return plugin.optimise(ctx, conversion); };
    if (resolve(ctx).optimisations.find(succeeds) || cmsOptCurvesOnly(ctx, conversion) ||
        cmsOptShaperMatrix(ctx, conversion))
        return true;
    return !(conversion.flags & CMS_FLAG_NO_SAMPLING) &&
           (cmsOptPrelinearisedClut(ctx, conversion) || cmsOptResampleToClut(ctx, conversion));
}

Owner<cmsCurveSetData> sample_gray_axis(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline)
{
    auto stage = cmsNewCurveStage(ctx, pipeline.outputs(), [&](uint32_t) { return cmsNewCurve(ctx, curve_samples); });
    for (uint32_t i = 0; stage && i < curve_samples; ++i) {
        std::array<float, max_channels> in;
        std::array<float, max_channels> out;
        // Dividing by one less than the count puts the first sample at 0 and the last at exactly
        // 1.
        in.fill(static_cast<float>(i) / (curve_samples - 1));
        pipeline.evaluate(ctx, in.data(), out.data());
        for (uint32_t channel = 0; channel < pipeline.outputs(); ++channel)
            stage->curves[channel]->table[i] = unit_to_word(out[channel]);
    }
    return stage;
}

} // namespace kx::cms
