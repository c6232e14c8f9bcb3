// Linking: making one pipeline of a chain of profiles.
#pragma once

#include "cms/pipeline/pipeline.h"
#include "cms/profile/profile.h"
#include "cms/values/fixed_text.h"

namespace kx::cms {

/// A profile of a chain, and how colours pass into it from the one before.
struct ChainStep {
    cmsProfileHandle *profile = nullptr;
    cmsIntent intent = CMS_INTENT_RELATIVE_COLORIMETRIC;
    bool black_point_compensation = false;
    double adaptation_state = 1.0; ///< For intent plug-ins; the built-in intents assume a fully adapted observer.
};

using Chain = std::span<const ChainStep>;

using cmsLinkFn = Owner<cmsPipelineRecord> (*)(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags);

struct cmsIntentEntry {
    cmsIntent code = 0;
    cmsLinkFn link = nullptr;
    FixedText<255> name;
};

/// Adds or replaces a rendering intent.
struct cmsIntentPlugin : cmsPluginHeader {
    cmsIntentEntry intent;

    bool is_complete() const { return intent.link != nullptr; }
};

/// The newest plug-in for an intent, or else the built-in entry; null for an unknown intent.
const cmsIntentEntry *cmsFindIntent(cmsEngineContext *ctx, cmsIntent code);

/// Settles the black-point choices that the intents dictate, then links as the first step's intent says.
Owner<cmsPipelineRecord> cmsLinkProfiles(cmsEngineContext *ctx, std::span<ChainStep> chain, cmsTransformFlags flags);

/// Whether a step takes colours from the connection space to its device, given the space that they arrive in.
bool runs_to_device(Chain chain, size_t index, cmsSpaceSignature arriving);

/// The four intents of ICC.1.
Owner<cmsPipelineRecord> cmsLinkIcc(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags);

/// From CMYK to CMYK, colours of black ink alone stay so. Other chains are linked as usual.
Owner<cmsPipelineRecord> cmsLinkBlackInk(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags);

/// From CMYK to CMYK, every colour keeps its black and the other inks make up the difference.
Owner<cmsPipelineRecord> cmsLinkBlackPlane(cmsEngineContext *ctx, Chain chain, cmsTransformFlags flags);

} // namespace kx::cms
