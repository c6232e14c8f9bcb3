// Rewriting a linked pipeline, which is exact but slow, into one that is fast for two given pixel formats.
#pragma once

#include "cms/pipeline/pipeline.h"

namespace kx::cms {

/// A pipeline and the use that it is meant for. An optimisation may change the flags and formats too.
struct Conversion {
    Owner<cmsPipelineRecord> pipeline;
    cmsIntent intent = CMS_INTENT_PERCEPTUAL;
    PixelFormat input;
    PixelFormat output;
    cmsTransformFlags flags = 0;

    bool has_floats() const { return input.floating || output.floating; }
};

/// Replaces the pipeline and answers true, or leaves it valid and answers false.
using Optimisation = bool (*)(cmsEngineContext *ctx, Conversion &conversion);

/// Is tried before the built-in optimisations.
struct cmsOptimisationPlugin : cmsPluginHeader {
    Optimisation optimise = nullptr;

    bool is_complete() const { return optimise != nullptr; }
};

/// Simplifies the pipeline, then applies the first optimisation that will have it. False if none would.
bool cmsRunOptimisations(cmsEngineContext *ctx, Conversion &conversion);

/// Drops the stages that do nothing or cancel, and merges matrices.
void cmsSimplifyPipeline(cmsEngineContext *ctx, cmsPipelineRecord &pipeline);

// The built-in optimisations, in the order in which they are tried.

/// Curves alone become a table for each channel.
bool cmsOptCurvesOnly(cmsEngineContext *ctx, Conversion &conversion);

/// Curves, a matrix and curves become fixed-point arithmetic, for input in bytes.
bool cmsOptShaperMatrix(cmsEngineContext *ctx, Conversion &conversion);

/// RGB to RGB becomes curves that follow the gray axis, and a table of what they leave.
bool cmsOptPrelinearisedClut(cmsEngineContext *ctx, Conversion &conversion);

/// Anything becomes one table.
bool cmsOptResampleToClut(cmsEngineContext *ctx, Conversion &conversion);

/// What each output does as all the inputs rise together, as tabulated curves.
Owner<cmsCurveSetData> sample_gray_axis(cmsEngineContext *ctx, const cmsPipelineRecord &pipeline);

} // namespace kx::cms
