/*
 * Creates, counts and drops the style and tuning records that a context points to, and provides
 * the default tuning hooks. Setters write straight into the record without a lock, so contexts
 * that hold the same record see each other's changes. The setters and getters use the record
 * unchecked, so it must have been created first.
 */
#include "runtime/settings.h"

#include "kelvo/geometry.h"
#include "runtime/memory.h"
#include "runtime/ref.h"

struct kx_style_context {
    int refs = 1;
    // An owned copy, or null when no CSS is set.
    char *user_css = nullptr;
    int use_document_css = 1;
};

void kx_new_style_context(kx_context *ctx)
{
    ctx->style = kx::make<kx_style_context>(ctx);
}

kx_style_context *kx_keep_style_context(kx_context *ctx)
{
    return kx::keep_counted(ctx, ctx->style);
}

void kx_drop_style_context(kx_context *ctx)
{
    if (!kx::drop_counted(ctx, ctx->style))
        return;
    kx_free(ctx, ctx->style->user_css);
    kx::destroy(ctx, ctx->style);
}

void kx_set_user_css(kx_context *ctx, const char *text)
{
    // The new copy is made before the old one is freed, so text may be the string that kx_user_css
    // returned.
    kx_free(ctx, std::exchange(ctx->style->user_css, text ? kx_strdup(ctx, text) : nullptr));
}

const char *kx_user_css(kx_context *ctx)
{
    return ctx->style->user_css;
}

void kx_set_use_document_css(kx_context *ctx, int use)
{
    ctx->style->use_document_css = use;
}

int kx_use_document_css(kx_context *ctx)
{
    return ctx->style->use_document_css;
}

void kx_new_tuning_context(kx_context *ctx)
{
    ctx->tuning = kx::make<kx_tuning_context>(ctx);
}

kx_tuning_context *kx_keep_tuning_context(kx_context *ctx)
{
    return kx::keep_counted(ctx, ctx->tuning);
}

void kx_drop_tuning_context(kx_context *ctx)
{
    if (kx::drop_counted(ctx, ctx->tuning))
        kx::destroy(ctx, ctx->tuning);
}

void kx_tune_image_decode(kx_context *ctx, kx_tune_image_decode_fn *hook, void *arg)
{
    // Null restores the default, so the stored hook is never null.
    ctx->tuning->image_decode = hook ? hook : kx_default_tune_image_decode;
    ctx->tuning->image_decode_arg = arg;
}

void kx_tune_image_scale(kx_context *ctx, kx_tune_image_scale_fn *hook, void *arg)
{
    ctx->tuning->image_scale = hook ? hook : kx_default_tune_image_scale;
    ctx->tuning->image_scale_arg = arg;
}

// Requests that differ only slightly should hit the same cached tile, so nearly everything becomes everything.
void kx_default_tune_image_decode(void *, int width, int height, int, kx_irect *subarea)
{
    // Widened to 64 bits because the area can exceed an int.
    const int64_t requested = (int64_t{subarea->x1} - subarea->x0) * (int64_t{subarea->y1} - subarea->y0);
    // For 1000 by 1000 pixels, a request of 900000 or more becomes the whole image.
    const bool whole = requested >= int64_t{width} * height / 10 * 9;
    const auto widen = [whole](int &low, int &high, int size) {
        if (whole || low <= size / 100)
            low = 0;
        if (whole || high >= int64_t{size} * 99 / 100)
            high = size;
    };
    // Otherwise each edge within about one percent of the border snaps to it: at width 1000, x0 =
    // 10 becomes 0 and x1 = 990 becomes 1000, while 11 and 989 stay.
    widen(subarea->x0, subarea->x1, width);
    widen(subarea->y0, subarea->y1, height);
}

int kx_default_tune_image_scale(void *, int drawn_width, int drawn_height, int width, int height)
{
    // Both sides must shrink: 100 by 200 drawn at 50 by 200 answers 0.
    return drawn_width < width && drawn_height < height;
}
