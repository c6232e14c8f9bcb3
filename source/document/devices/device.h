// What the library's own devices share.
#pragma once

#include "kelvo/device.h"
#include "runtime/context.h"

#include <concepts>

namespace kx {

/// Allocates a zeroed device of a derived type, with one reference.
template <std::derived_from<kx_device> Device>
Device *new_device(kx_context *ctx)
{
    return static_cast<Device *>(kx_new_device_of_size(ctx, sizeof(Device)));
}

/// Where an image lands: it fills the unit square.
inline kx_rect image_bounds(kx_matrix ctm)
{
    return kx_transform_rect(kx_unit_rect, ctm);
}

} // namespace kx
