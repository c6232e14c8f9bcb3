/*
 * Creates, copies and disposes of the profile records of a device link. A sequence gets its full
 * number of blank entries at once, and callers then fill them in by index.
 */
#include "cms/values/sequence.h"

namespace kx::cms {

bool cmsSequenceEntry::copy_texts(cmsEngineContext *ctx, const cmsLocalizedText *manufacturer_text,
                                  const cmsLocalizedText *model_text, const cmsLocalizedText *description_text)
{
    return manufacturer.copy(ctx, manufacturer_text) && model.copy(ctx, model_text) &&
           description.copy(ctx, description_text);
}

void cmsSequenceEntry::dispose(cmsEngineContext *ctx)
{
    manufacturer.dispose(ctx);
    model.dispose(ctx);
    description.dispose(ctx);
}

Owner<cmsProfileSequence> cmsNewProfileSequence(cmsEngineContext *ctx, size_t count)
{
    // Counts of 0 and 256 are both refused, so `duplicate` also fails for a sequence without
    // entries.
    if (count < 1 || count > max_profiles)
        return {};
    auto sequence = make<cmsProfileSequence>(ctx);
    return keep_if(sequence && sequence->entries.extend(ctx, count), sequence);
}

Owner<cmsProfileSequence> duplicate(cmsEngineContext *ctx, const cmsProfileSequence &sequence)
{
    auto copy = cmsNewProfileSequence(ctx, sequence.entries.size());
    for (size_t i = 0; copy && i < sequence.entries.size(); ++i) {
        const cmsSequenceEntry &from = sequence.entries[i];
        cmsSequenceEntry &to = copy->entries[i];
        // The identity is plain data and can be assigned. The texts are owned through boxes, so
        // they need copies of their own, or two entries would release the same text.
        to.identity = from.identity;
        if (!to.copy_texts(ctx, from.manufacturer.get(), from.model.get(), from.description.get()))
            return {};
    }
    return copy;
}

} // namespace kx::cms
