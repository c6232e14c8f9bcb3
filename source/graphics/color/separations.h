// Finding the separations of a set by name, and among the components of a pixel.
#pragma once

#include "kelvo/separation.h"

namespace kx {

/// The index of a separation of that name, looked for from `start` on and then from the beginning; or -1.
int find_separation(const kx_separations *seps, const char *name, int start = 0);

/// The place of separation `index` among the spots of its set; -1 when it is not a spot.
int spot_position(const kx_separations &seps, int index);

} // namespace kx
