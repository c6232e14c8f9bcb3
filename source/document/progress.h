// A host's progress record during a run. Hosts may set its abort flag from another thread at any time, and read the
// counts from another thread to show how far a run has come, so both sides go through atomic accesses.
#pragma once

#include "kelvo/device.h"
#include "runtime/context.h"
#include "support/checked.h"

#include <atomic>

namespace kx {

/// Whether the host asks the run to stop.
inline bool abort_requested(kx_progress &progress)
{
    return std::atomic_ref<int>{progress.abort}.load(std::memory_order_relaxed) != 0;
}

/// Sets one of the record's counts.
inline void set_count(int &count, int value)
{
    std::atomic_ref<int>{count}.store(value, std::memory_order_relaxed);
}

/// Raises one of the record's counts by `steps`, stopping at the largest int. Only the run changes the counts, so a
/// load and a store in turn lose nothing.
inline void add_to_count(int &count, int steps = 1)
{
    set_count(count, saturating_add(std::atomic_ref<int>{count}.load(std::memory_order_relaxed), steps));
}

/// Counts an error that a device swallowed in the record of the run that drives the device: it left out what it could
/// not draw and went on, since a throw would also cost the rest of whatever made the call (a Q, say). Does nothing
/// when the run has no record.
inline void count_swallowed_error(kx_context *ctx)
{
    if (ctx->run_progress)
        add_to_count(ctx->run_progress->errors);
}

} // namespace kx
