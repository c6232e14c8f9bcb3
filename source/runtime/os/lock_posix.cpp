#include "runtime/os/lock.h"

namespace kx::os {
namespace {

// The lock's holds are short, and going to sleep and being woken take longer than most of them, so a thread tries
// for a while before it waits.
constexpr int tries_before_waiting = 64;

bool took_while_trying(pthread_rwlock_t &state, int (*attempt)(pthread_rwlock_t *))
{
    for (int tries = 0; tries < tries_before_waiting; ++tries) {
        if (attempt(&state) == 0)
            return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}

} // namespace

void Lock::lock()
{
    if (!took_while_trying(state_, pthread_rwlock_trywrlock))
        pthread_rwlock_wrlock(&state_);
}

void Lock::unlock()
{
    pthread_rwlock_unlock(&state_);
}

void Lock::lock_shared()
{
    if (!took_while_trying(state_, pthread_rwlock_tryrdlock))
        pthread_rwlock_rdlock(&state_);
}

void Lock::unlock_shared()
{
    pthread_rwlock_unlock(&state_);
}

} // namespace kx::os
