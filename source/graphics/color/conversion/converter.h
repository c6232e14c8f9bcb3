// An owner for a prepared conversion of single colours.
#pragma once

#include "kelvo/colorspace.h"
#include "support/scope.h"

namespace kx {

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
