// Pipelines that have been brought down to one table of words, perhaps between curves.
#pragma once

#include "cms/pipeline/pipeline.h"

namespace kx::cms {

/// Makes such a pipeline run on integers alone, with its fastest loops when the input comes in bytes.
bool install_clut_evaluator(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, bool byte_input);

/// Patches the table so that the white of one space gives exactly the white of the other. False when the spaces have
/// no known white or the pipeline has another shape.
bool cmsKeepWhiteExact(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, cmsSpaceSignature from,
                       cmsSpaceSignature to);

} // namespace kx::cms
