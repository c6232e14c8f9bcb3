/*
 * Implements the callbacks that a context uses for memory and locks; each casts the user pointer
 * back to its object. Blocks carry their size in front, which lets the allocator keep totals of
 * live bytes. The locks a thread holds are bits in one thread-local mask, shared by all Locks
 * objects.
 */
#include "helpers/host.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kx::test {
namespace {

thread_local unsigned held_locks; // One bit for each lock.

/// Each block starts with the size that was asked for, in as much room as keeps the rest aligned for any type.
constexpr size_t header_size = alignof(std::max_align_t);

size_t &size_of(void *header)
{
    return *static_cast<size_t *>(header);
}

// Null stays null, so that a first allocation and the freeing of null need no special case.
void *header_of(void *block)
{
    return block ? static_cast<char *>(block) - header_size : nullptr;
}

void require(bool condition, const char *complaint, int lock)
{
    if (!condition) {
        std::printf("lock %d %s (held: %#x)\n", lock, complaint, held_locks);
        std::fflush(stdout);
        std::abort();
    }
}

} // namespace

Allocator::Allocator() : record_{.user = this}
{
    record_.malloc = [](void *self, size_t size) { return static_cast<Allocator *>(self)->reallocate(nullptr, size); };
    record_.realloc = [](void *self, void *old, size_t size) {
        return static_cast<Allocator *>(self)->reallocate(old, size);
    };
    record_.free = [](void *self, void *block) {
        auto &allocator = *static_cast<Allocator *>(self);
        if (void *header = header_of(block)) {
            --allocator.live_blocks_;
            allocator.live_bytes_ -= size_of(header);
            std::free(header);
        }
    };
}

bool Allocator::stop_failing()
{
    last_refused_ = SIZE_MAX;
    // Requests are numbered from 0, so one was refused only if the count has passed the first
    // refused number: with 5, request 5 is refused and the count becomes 6.
    return requests_ > std::exchange(first_refused_, SIZE_MAX);
}

void *Allocator::reallocate(void *old, size_t size)
{
    // Refused requests take a number too. After 7 requests, refuse_one_after(2) grants 7 and 8 and
    // refuses 9.
    const size_t request = requests_++;
    if ((request >= first_refused_ && request <= last_refused_) || size > largest_block_)
        return nullptr;
    void *old_header = header_of(old);
    // Must be read before realloc, which may release the old header.
    const size_t old_size = old_header ? size_of(old_header) : 0;
    // The comparison keeps the sum from wrapping. If this fails, the old block and the totals stay
    // as they were.
    void *header = size <= SIZE_MAX - header_size ? std::realloc(old_header, header_size + size) : nullptr;
    if (!header)
        return nullptr;
    live_blocks_ += old == nullptr;
    // When a block shrinks, the difference wraps and the sum wraps back: 100 live bytes with a
    // block going from 30 to 10 give 80.
    const size_t live = live_bytes_ += size - old_size;
    size_t peak = peak_bytes_;
    // A failed exchange reloads the peak, so the loop ends once this or a higher value is
    // recorded.
    while (live > peak && !peak_bytes_.compare_exchange_weak(peak, live)) {
    }
    size_of(header) = size;
    return static_cast<char *>(header) + header_size;
}

Locks::Locks() : record_{.user = this}
{
    record_.lock = [](void *self, int lock) {
        // The mask covers this lock and all lower ones: for lock 2 it is 7. A thread may thus add
        // only a lock below those it holds. Checking before locking turns a second take into a
        // message instead of a deadlock.
        require((held_locks & ((2u << lock) - 1)) == 0, "taken out of order", lock);
        static_cast<Locks *>(self)->mutexes_[lock].lock();
        held_locks |= 1u << lock;
    };
    record_.unlock = [](void *self, int lock) {
        require(held_locks & 1u << lock, "released but not held", lock);
        held_locks &= ~(1u << lock);
        static_cast<Locks *>(self)->mutexes_[lock].unlock();
    };
}

bool Locks::any_held_by_this_thread()
{
    return held_locks != 0;
}

} // namespace kx::test
