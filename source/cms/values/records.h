// The values of the remaining tag types, which the engine reads and writes but does not act on.
#pragma once

#include "cms/math/colour_spaces.h"
#include "cms/math/curve.h"
#include "cms/values/localized_text.h"

namespace kx::cms {

/// Red, green and blue.
using Chromaticities = std::array<cmsxyY, 3>;

/// Channel numbers in the order of laying down, then `unused_colorant`.
using ColorantOrder = std::array<uint8_t, max_channels>;
inline constexpr uint8_t unused_colorant = 0xFF;

struct cmsMeasurement {
    uint32_t observer = 0;
    cmsXYZ backing;
    uint32_t geometry = 0;
    double flare = 0;
    uint32_t illuminant_type = 0;

    bool operator==(const cmsMeasurement &) const = default;
};

struct cmsViewingConditions {
    cmsXYZ illuminant;
    cmsXYZ surround;
    uint32_t illuminant_type = 0;

    bool operator==(const cmsViewingConditions &) const = default;
};

struct cmsScreening {
    struct Channel {
        double frequency = 0;
        double angle = 0;
        uint32_t spot_shape = 0;

        bool operator==(const Channel &) const = default;
    };

    uint32_t flag = 0;
    uint32_t channel_count = 0;
    std::array<Channel, max_channels> channels{};

    bool operator==(const cmsScreening &) const = default;
};

struct cmsDataBlock {
    uint32_t flag = 0;
    Array<uint8_t> bytes;

    void dispose(cmsEngineContext *ctx) { bytes.dispose(ctx); }
};

struct cmsUcrBg {
    Box<cmsToneCurve> under_colour_removal;
    Box<cmsToneCurve> black_generation;
    Box<cmsLocalizedText> description;

    void dispose(cmsEngineContext *ctx);
};

struct VideoCardGamma {
    std::array<Box<cmsToneCurve>, 3> curves;

    void dispose(cmsEngineContext *ctx);
};

Owner<cmsDataBlock> duplicate(cmsEngineContext *ctx, const cmsDataBlock &block);

// These fail when a curve is missing.
Owner<cmsUcrBg> duplicate(cmsEngineContext *ctx, const cmsUcrBg &value);
Owner<VideoCardGamma> duplicate(cmsEngineContext *ctx, const VideoCardGamma &gamma);

} // namespace kx::cms
