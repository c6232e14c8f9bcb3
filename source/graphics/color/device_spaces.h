// The device spaces of a context without a colour engine, and the fixed formulas between them.
#pragma once

#include "kelvo/colorspace.h"

namespace kx {

extern kx_colorspace static_gray;
extern kx_colorspace static_rgb;
extern kx_colorspace static_bgr;
extern kx_colorspace static_cmyk;
extern kx_colorspace static_lab;

// In each formula, `in` and `out` may be the same array.
void gray_to_rgb(const float *in, float *out);
void gray_to_cmyk(const float *in, float *out);
void rgb_to_gray(const float *in, float *out);
void bgr_to_gray(const float *in, float *out);
void swap_red_and_blue(const float *in, float *out);
void rgb_to_cmyk(const float *in, float *out);
void bgr_to_cmyk(const float *in, float *out);
void cmyk_to_gray(const float *in, float *out);
void cmyk_to_rgb(const float *in, float *out);
void cmyk_to_bgr(const float *in, float *out);

} // namespace kx
