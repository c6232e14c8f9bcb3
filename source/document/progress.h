// Reading a host's progress record during a run. Hosts may set its abort flag from another thread at any time.
#pragma once

#include "kelvo/device.h"

#include <atomic>

namespace kx {

/// Whether the host asks the run to stop.
inline bool abort_requested(kx_progress &progress)
{
    return std::atomic_ref<int>{progress.abort}.load(std::memory_order_relaxed) != 0;
}

} // namespace kx
