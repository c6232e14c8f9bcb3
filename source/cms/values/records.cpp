/*
 * Copies and disposes of the tag values that own memory. Each `duplicate` builds a new record and
 * returns it only when all its parts were copied; after a failure the owner of the partial copy
 * releases it.
 */
#include "cms/values/records.h"

namespace kx::cms {
namespace {

// Tests the source first, so a missing curve counts as a failure instead of being carried over as
// an empty box.
bool copy_curve(cmsEngineContext *ctx, Box<cmsToneCurve> &to, const Box<cmsToneCurve> &from)
{
    return from && to.copy(ctx, from.get());
}

} // namespace

void cmsUcrBg::dispose(cmsEngineContext *ctx)
{
    under_colour_removal.dispose(ctx);
    black_generation.dispose(ctx);
    description.dispose(ctx);
}

void VideoCardGamma::dispose(cmsEngineContext *ctx)
{
    for (Box<cmsToneCurve> &curve : curves)
        curve.dispose(ctx);
}

Owner<cmsDataBlock> duplicate(cmsEngineContext *ctx, const cmsDataBlock &block)
{
    auto copy = make<cmsDataBlock>(ctx);
    if (!copy || !copy->bytes.append(ctx, block.bytes))
        return {};
    copy->flag = block.flag;
    return copy;
}

Owner<cmsUcrBg> duplicate(cmsEngineContext *ctx, const cmsUcrBg &value)
{
    auto copy = make<cmsUcrBg>(ctx);
    // The description goes through `copy` directly, without the test that `copy_curve` makes for a
    // missing source.
    return keep_if(copy && copy_curve(ctx, copy->under_colour_removal, value.under_colour_removal) &&
                       copy_curve(ctx, copy->black_generation, value.black_generation) &&
                       copy->description.copy(ctx, value.description.get()),
                   copy);
}

Owner<VideoCardGamma> duplicate(cmsEngineContext *ctx, const VideoCardGamma &gamma)
{
    auto copy = make<VideoCardGamma>(ctx);
    // The `copy` test in the condition skips the loop when the allocation failed, and the empty
    // owner is then returned.
    for (size_t i = 0; copy && i < gamma.curves.size(); ++i)
        if (!copy_curve(ctx, copy->curves[i], gamma.curves[i]))
            return {};
    return copy;
}

} // namespace kx::cms
