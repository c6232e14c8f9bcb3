// The types of this layer that a kx::Ref can own.
#pragma once

#include "kelvo/buffer.h"
#include "runtime/ref.h"

KX_COUNTED_BY(kx_buffer, kx_keep_buffer, kx_drop_buffer)
