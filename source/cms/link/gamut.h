// Measurements of what a device can print.
#pragma once

#include "cms/transform/transform.h"

namespace kx::cms {

/// A table over the chain's entry space whose one output is above 0 for colours out of gamut.
Owner<cmsPipelineRecord> cmsNewGamutCheck(cmsEngineContext *ctx, Chain chain, cmsSpaceSignature entry_space,
                                          const GamutCheck &check);

/// For a chain from CMYK to a CMYK printer, the black ink of the printer that is as light as the source's.
Owner<cmsToneCurve> cmsKToneCurve(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags);

/// The most ink, in percent, that a printer's perceptual table lays down; 0 when that cannot be measured.
float cmsTotalInkLimit(cmsEngineContext *ctx, cmsProfileHandle &profile);

} // namespace kx::cms
