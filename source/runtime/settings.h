// The two small sub-contexts that only hold what the host has set.
#pragma once

#include "runtime/context.h"

// Declares the default hooks ahead of the tuning record, whose initialisers name them, and the
// calls that manage the context's style and tuning records.
kx_tune_image_decode_fn kx_default_tune_image_decode;
kx_tune_image_scale_fn kx_default_tune_image_scale;

struct kx_tuning_context {
    // Starts at 1 for the context that creates the record; the keep function adds one for each
    // further holder.
    int refs = 1;
    kx_tune_image_decode_fn *image_decode = kx_default_tune_image_decode;
    void *image_decode_arg = nullptr;
    kx_tune_image_scale_fn *image_scale = kx_default_tune_image_scale;
    void *image_scale_arg = nullptr;
};

void kx_new_style_context(kx_context *ctx);
kx_style_context *kx_keep_style_context(kx_context *ctx);
void kx_drop_style_context(kx_context *ctx);

void kx_new_tuning_context(kx_context *ctx);
kx_tuning_context *kx_keep_tuning_context(kx_context *ctx);
void kx_drop_tuning_context(kx_context *ctx);
