/*
 * Builds bounded lists of named colours and evaluates a pipeline stage that turns an index into a
 * colour's values. The stage holds its own list, so evaluation does not depend on the one it was
 * made from. The bound on the list keeps every position reachable by the word that the stage
 * derives from its input.
 */
#include "cms/values/colour_names.h"

namespace kx::cms {
namespace {

/// As many as a word can index.
constexpr uint32_t max_colours = 65536;

} // namespace

Owner<cmsColorNameList> cmsNewColorNameList(cmsEngineContext *ctx, uint32_t expected_colours, uint32_t colorants,
                                            std::string_view prefix, std::string_view suffix)
{
    // The expected count is only checked, not reserved: 65536 passes and 65537 fails.
    if (expected_colours > max_colours || colorants > max_channels)
        return {};
    auto list = make<cmsColorNameList>(ctx);
    if (list) {
        list->colorants = colorants;
        list->prefix = prefix;
        list->suffix = suffix;
    }
    return list;
}

Owner<cmsColorNameList> duplicate(cmsEngineContext *ctx, const cmsColorNameList &list)
{
    auto copy = cmsNewColorNameList(ctx, 0, list.colorants, list.prefix.view(), list.suffix.view());
    return keep_if(copy && copy->colours.append(ctx, list.colours), copy);
}

bool cmsAddColorName(cmsEngineContext *ctx, cmsColorNameList &list, const cmsColorName &colour)
{
    // The test precedes the push, so the last colour accepted has index 65535, the largest word.
    return list.colours.size() < max_colours && list.colours.push(ctx, colour);
}

const cmsColorName *cmsColorNameEntry(const cmsColorNameList &list, uint32_t index)
{
    return index < list.colours.size() ? &list.colours[index] : nullptr;
}

void NamedColourStage::evaluate(cmsEngineContext *ctx, const float *in, float *out) const
{
    // The input is a fraction of the word range, not the index itself: 0.0 selects the first
    // colour and 1.0 stands for index 65535.
    const Word index = unit_to_word(in[0]);
    if (const cmsColorName *colour = cmsColorNameEntry(*list, index)) {
        cmsWordsToFloat(outputs, target == Target::pcs ? colour->pcs.data() : colour->device.data(), out);
    } else {
        // An index past the end is reported but does not stop the transform; the outputs become
        // zero rather than keeping old values.
        cmsReportError(ctx, cmsErrorCode::range, "Color %d out of range; ignored", index);
        std::fill_n(out, outputs, 0.0f);
    }
}

Owner<cmsStageRecord> NamedColourStage::clone(cmsEngineContext *ctx) const
{
    return new_named_colour_stage(ctx, *list, target);
}

Owner<cmsStageRecord> new_named_colour_stage(cmsEngineContext *ctx, const cmsColorNameList &list,
                                             NamedColourStage::Target target)
{
    // The output count must agree with the array that `evaluate` reads: three connection-space
    // values, or as many device values as the list has colorants.
    auto stage = make<NamedColourStage>(ctx, target, target == NamedColourStage::Target::pcs ? 3 : list.colorants);
    return keep_if(stage && stage->list.copy(ctx, &list), stage);
}

} // namespace kx::cms
