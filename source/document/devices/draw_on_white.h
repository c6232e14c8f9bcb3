// Drawing a page on white paper for the one-call jobs, which the draw device of a later layer does.
#pragma once

#include "kelvo/device.h"

/// A draw device on `dest`, which has no alpha, whose samples need not be set: it draws as though
/// kx_clear_pixmap_with_value had made `dest` white, and makes white what it has not drawn on by the time it is closed.
/// Only a closed device has set every sample.
kx_device *kx_new_draw_device_on_white(kx_context *ctx, kx_matrix transform, kx_pixmap *dest);
