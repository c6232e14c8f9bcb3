// Colour lookup tables (CLUTs) as stages, and filling them by sampling.
#pragma once

#include "cms/pipeline/stage.h"

namespace kx::cms {

/// The nodes along each input of a table.
using Grid = std::span<const uint32_t>;

/// A stage that interpolates in a table of words or in one of floats.
struct cmsClutData final : cmsStageRecord {
    static constexpr cmsStageType kind = cmsStageType::clut;

    Array<Word> words; ///< With room behind it, so that any entry can be loaded into Lanes.
    Array<float> floats;
    cmsInterpParams interpolation;

    cmsClutData(uint32_t input_count, uint32_t output_count) : cmsStageRecord(kind, input_count, output_count) {}
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const override;
    Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const override;
    void dispose(cmsEngineContext *ctx) override;

    bool has_floats() const { return !floats.empty(); }
    Grid grid() const { return interpolation.grid_counts(); }
};

/// The product of the counts; 0 when it is too large to index.
uint32_t cmsGridNodeCount(Grid grid);

/// The entries of a table; 0 when it is too large to index.
uint32_t cmsLutTableSize(Grid grid, uint32_t outputs);

// The new tables hold zeros.
Owner<cmsClutData> cmsNewClutStage16(cmsEngineContext *ctx, Grid grid, uint32_t outputs);
Owner<cmsClutData> cmsNewClutStageFloat(cmsEngineContext *ctx, Grid grid, uint32_t outputs);
Owner<cmsClutData> cmsNewUniformClutStage16(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs);

Owner<cmsStageRecord> cmsNewIdentityClutStage(cmsEngineContext *ctx);

/// Visits the input words of every node in table order.
bool cmsWalkGrid16(Grid grid, FunctionRef<void(const Word *in)> visit);

/// Is given the inputs of a node, and its outputs to change.
using Sampler = FunctionRef<void(const Word *in, Word *out)>;

bool cmsSampleClut16(cmsClutData &clut, Sampler sampler);

/// The same, for a sampler that depends only on the inputs it is given and may run on several threads at once: the
/// threads that wait for the calling thread's task sample some of the nodes (see support/work_share.h).
bool cmsSampleClut16Shared(cmsClutData &clut, Sampler sampler);

enum class Sampling { alone, shared };

/// A word table with the same number of points on every axis, filled by a sampler.
Owner<cmsClutData> new_sampled_clut(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs,
                                    Sampler sampler, Sampling sampling = Sampling::alone);

} // namespace kx::cms
