// The record that a device link keeps of the profiles it was made from.
#pragma once

#include <array>

#include "cms/values/localized_text.h"

namespace kx::cms {

/// The most profiles that a chain may have.
inline constexpr uint32_t max_profiles = 255;

using ProfileId = std::array<uint8_t, 16>;

struct cmsSequenceEntry {
    struct Identity {
        cmsSignature manufacturer = 0;
        cmsSignature model = 0;
        uint64_t attributes = 0;
        cmsSignature technology = 0;
        ProfileId profile_id{};
    } identity;
    Box<cmsLocalizedText> manufacturer;
    Box<cmsLocalizedText> model;
    Box<cmsLocalizedText> description;

    /// Takes copies of those texts that there are.
    bool copy_texts(cmsEngineContext *ctx, const cmsLocalizedText *manufacturer_text,
                    const cmsLocalizedText *model_text, const cmsLocalizedText *description_text);
    void dispose(cmsEngineContext *ctx);
};

struct cmsProfileSequence {
    Array<cmsSequenceEntry> entries;

    void dispose(cmsEngineContext *ctx) { entries.dispose(ctx); }
};

/// A sequence of 1 to 255 blank entries.
Owner<cmsProfileSequence> cmsNewProfileSequence(cmsEngineContext *ctx, size_t count);
Owner<cmsProfileSequence> duplicate(cmsEngineContext *ctx, const cmsProfileSequence &sequence);

} // namespace kx::cms
