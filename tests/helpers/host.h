// What a careful host gives a context, instrumented: an allocator that counts and can fail, and locks that check order.
#pragma once

#include "kelvo/context.h"

#include "helpers/threads.h"
#include <array>
#include <atomic>

namespace kx::test {

class Allocator {
public:
    Allocator();
    Allocator(const Allocator &) = delete;

    const kx_alloc_context *record() const { return &record_; }
    size_t live_blocks() const { return live_blocks_; }
    /// The bytes that the live blocks were asked for.
    size_t live_bytes() const { return live_bytes_; }
    /// The most bytes that the live blocks were asked for at any time since the last reset_peak.
    size_t peak_bytes() const { return peak_bytes_; }
    void reset_peak() { peak_bytes_ = live_bytes_.load(); }
    size_t requests() const { return requests_; }

    /// Grants `count` more requests and refuses all later ones.
    void fail_after(size_t count)
    {
        first_refused_ = requests_ + count;
        last_refused_ = SIZE_MAX;
    }
    /// Grants `count` more requests, refuses the next one alone, and grants all later ones.
    void refuse_one_after(size_t count) { first_refused_ = last_refused_ = requests_ + count; }
    /// Refuses any single request of more than `size` bytes.
    void limit_block_size(size_t size) { largest_block_ = size; }
    /// Grants requests again, and answers whether fail_after or refuse_one_after had refused any.
    bool stop_failing();

private:
    void *reallocate(void *old, size_t size);

    kx_alloc_context record_;
    std::atomic<size_t> live_blocks_ = 0;
    std::atomic<size_t> live_bytes_ = 0;
    std::atomic<size_t> peak_bytes_ = 0;
    std::atomic<size_t> requests_ = 0;
    size_t first_refused_ = SIZE_MAX;
    size_t last_refused_ = SIZE_MAX;
    size_t largest_block_ = size_t{1} << 30;
};

/// Real mutexes. Taking them out of order, or twice, ends the test program.
class Locks {
public:
    Locks();
    Locks(const Locks &) = delete;

    const kx_locks_context *record() const { return &record_; }
    static bool any_held_by_this_thread();

private:
    kx_locks_context record_;
    std::array<Mutex, KX_LOCK_COUNT> mutexes_;
};

} // namespace kx::test
