// What the colour code shares about spaces, beyond the public record.
#pragma once

#include "kelvo/colorspace.h"

namespace kx {

/// The clamp slot that limits every component to 0..1.
void clamp_to_unit_range(const kx_colorspace *cs, const float *in, float *out);

/// The clamp slot of the static Lab space: L in 0..100, a and b in -128..127.
void clamp_to_lab_range(const kx_colorspace *cs, const float *in, float *out);

/// The clamp slot of an ICC-backed Lab space, which also scales the three values to 0..1.
void normalise_lab(const kx_colorspace *cs, const float *in, float *out);

/// The raw L, a and b that three samples stand for.
void lab_from_samples(const unsigned char *samples, float *lab);

/// Calls a conversion slot of a space; throws when the space lacks it.
void call_to_rgb(kx_context *ctx, const kx_colorspace &cs, const float *in, float *out);
void call_from_rgb(kx_context *ctx, const kx_colorspace &cs, const float *in, float *out);

/// The first ICC-backed or calibrated space among `cs` and its bases, or null.
const kx_colorspace *find_profiled_space(const kx_colorspace *cs);

/// The index of the colorant of that name, or -1.
int find_colorant(const kx_colorspace *cs, const char *name);

} // namespace kx
