// Lists of named colours, and the stage that looks a colour up by its index.
#pragma once

#include "cms/pipeline/stage.h"
#include "cms/values/fixed_text.h"

namespace kx::cms {

struct cmsColorName {
    FixedText<255> name;
    std::array<Word, 3> pcs{};
    std::array<Word, max_channels> device{};
};

struct cmsColorNameList {
    uint32_t colorants = 0; ///< The device values that each colour has.
    FixedText<32> prefix;
    FixedText<32> suffix;
    Array<cmsColorName> colours;

    void dispose(cmsEngineContext *ctx) { colours.dispose(ctx); }
};

/// An empty list; it fails when no list could hold `expected_colours`, or for more than 16 colorants.
Owner<cmsColorNameList> cmsNewColorNameList(cmsEngineContext *ctx, uint32_t expected_colours, uint32_t colorants,
                                            std::string_view prefix = {}, std::string_view suffix = {});
Owner<cmsColorNameList> duplicate(cmsEngineContext *ctx, const cmsColorNameList &list);

bool cmsAddColorName(cmsEngineContext *ctx, cmsColorNameList &list, const cmsColorName &colour);

/// Null beyond the end of the list.
const cmsColorName *cmsColorNameEntry(const cmsColorNameList &list, uint32_t index);

/// A stage from a colour's index, as a word, to its connection-space or device values.
struct NamedColourStage final : cmsStageRecord {
    static constexpr cmsStageType kind = cmsStageType::named_colour;
    enum class Target { pcs, device };

    Target target;
    Box<cmsColorNameList> list;

    NamedColourStage(Target values, uint32_t channels) : cmsStageRecord(kind, 1, channels), target(values) {}
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const override;
    Owner<cmsStageRecord> clone(cmsEngineContext *ctx) const override;
    void dispose(cmsEngineContext *ctx) override { list.dispose(ctx); }
};

Owner<cmsStageRecord> new_named_colour_stage(cmsEngineContext *ctx, const cmsColorNameList &list,
                                             NamedColourStage::Target target);

} // namespace kx::cms
