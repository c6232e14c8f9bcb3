// Compositing a transparency group with a blend mode (ISO 32000-1, 11.4).
#pragma once

#include "kelvo/blend.h"
#include "kelvo/pixmap.h"

/// Composites `group` onto a backdrop of the same colour components, where they overlap; `alpha` runs from 0 to 255.
///
/// An isolated group is first multiplied by `alpha`, in place. One that is not isolated began as a copy of the
/// backdrop, and the one-component `group_alpha` says how much of each pixel is the group's own.
void kx_blend_group_pixmap(kx_context *ctx, kx_pixmap &backdrop, kx_pixmap &group, int alpha, int blendmode,
                           bool isolated, const kx_pixmap *group_alpha);
