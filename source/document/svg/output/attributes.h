// The attributes that SVG elements have in common. Each function writes a leading space.
#pragma once

#include "kelvo/colorspace.h"
#include "kelvo/output.h"
#include "kelvo/path.h"

#include <optional>

namespace kx::svg {

/// A colour as SVG has it. Converting may fail, so it is done before an element is begun.
struct Paint {
    std::optional<unsigned> rgb; // 0xRRGGBB, or nothing for "none".
    float alpha = 1;
};

inline constexpr Paint white{0xFFFFFF};

Paint paint_of(kx_context *ctx, kx_colorspace *colorspace, const float *color, float alpha,
               const kx_color_params *color_params);

/// The identity writes nothing.
void write_transform(kx_context *ctx, kx_output *out, kx_matrix matrix);

/// Full opacity writes nothing.
void write_opacity(kx_context *ctx, kx_output *out, const char *attribute, float alpha);

void write_path_data(kx_context *ctx, kx_output *out, const kx_path *path);
void write_fill(kx_context *ctx, kx_output *out, Paint paint);
void write_stroke_color(kx_context *ctx, kx_output *out, Paint paint);

/// For an element whose units are `expansion` times those that the pen is measured in.
void write_stroke_state(kx_context *ctx, kx_output *out, const kx_stroke_state &stroke, float expansion = 1);

} // namespace kx::svg
