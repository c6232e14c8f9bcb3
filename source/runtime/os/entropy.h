// The operating system's source of random bytes fit for keys.
#pragma once

#include "kelvo/error.h"
#include "runtime/os/files.h"

#include <cstddef>

namespace kx::os {

/// Fills `bytes` from the system's cryptographic random source. Answers false and sets errno when it cannot.
bool fill_random(void *bytes, size_t size);

/// The same, throwing when the source fails: a predictable value would be worse than none.
inline void fill_random(kx_context *ctx, void *bytes, size_t size)
{
    if (!fill_random(bytes, size))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot read the system's random source: %s", last_error());
}

} // namespace kx::os
