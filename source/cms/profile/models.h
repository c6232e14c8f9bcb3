// What a profile says about colour: its pipelines, chosen among float tags, tables and shapers, and its white.
#pragma once

#include "cms/pipeline/pipeline.h"
#include "cms/profile/profile.h"

namespace kx::cms {

// The pipelines carry values scaled to 0..1, with Lab in its version 4 encoding.

/// From device values to the profile connection space.
Owner<cmsPipelineRecord> cmsInputPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent);

/// From the profile connection space to device values.
Owner<cmsPipelineRecord> cmsOutputPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent);

Owner<cmsPipelineRecord> cmsDeviceLinkPipeline(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsIntent intent);

enum class Direction { input, output };

/// The table tag for one of the four ICC intents.
cmsSignature lut_tag(Direction direction, cmsIntent intent);

cmsXYZ cmsMediaWhitePoint(cmsEngineContext *ctx, cmsProfileHandle &profile);
cmsMat3 cmsAdaptationToD50(cmsEngineContext *ctx, cmsProfileHandle &profile);

/// The XYZ of red, green and blue as columns.
std::optional<cmsMat3> cmsColorantMatrix(cmsEngineContext *ctx, cmsProfileHandle &profile);

/// Whether the profile has the curves, and for RGB the colorants, that do without a table.
bool cmsHasMatrixShaper(cmsProfileHandle &profile);

/// Tetrahedra share the cube's diagonal, which is the neutral axis in RGB but not in Lab.
bool cmsForceTrilinear(cmsEngineContext *ctx, cmsPipelineRecord &pipeline);

} // namespace kx::cms
