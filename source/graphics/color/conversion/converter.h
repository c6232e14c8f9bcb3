// An owner for a prepared conversion of single colours.
#pragma once

#include "kelvo/colorspace.h"
#include "support/scope.h"

namespace kx {

/// Converts `count` colours, which lie `src_stride` floats apart, into `dst`, `dst_stride` apart, each as
/// `converter.convert` would. Colours that go through a link of the built-in engine go in one pass.
void convert_colors(kx_context *ctx, kx_color_converter &converter, float *dst, size_t dst_stride, const float *src,
                    size_t src_stride, size_t count);

class ColorConverter : Pinned {
public:
    ColorConverter(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss, const kx_colorspace *proof,
                   const kx_color_params *params)
        : ctx_(ctx)
    {
        kx_find_color_converter(ctx, &converter_, proof, ds, ss, params);
    }

    ~ColorConverter() { kx_drop_color_converter(ctx_, &converter_); }

    void operator()(float *dst, const float *src) { converter_.convert(ctx_, &converter_, dst, src); }

private:
    kx_context *ctx_;
    kx_color_converter converter_;
};

} // namespace kx
