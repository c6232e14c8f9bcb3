#include "helpers/host.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kx::test {
namespace {

thread_local unsigned held_locks; // One bit for each lock.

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
        --static_cast<Allocator *>(self)->live_blocks_;
        std::free(block);
    };
}

bool Allocator::stop_failing()
{
    last_refused_ = SIZE_MAX;
    return requests_ > std::exchange(first_refused_, SIZE_MAX);
}

void *Allocator::reallocate(void *old, size_t size)
{
    const size_t request = requests_++;
    if ((request >= first_refused_ && request <= last_refused_) || size > largest_block_)
        return nullptr;
    const bool is_new = old == nullptr;
    void *block = std::realloc(old, size);
    live_blocks_ += block && is_new;
    return block;
}

Locks::Locks() : record_{.user = this}
{
    record_.lock = [](void *self, int lock) {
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
