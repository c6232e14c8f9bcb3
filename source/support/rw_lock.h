// A readers-writer lock of the library's own, for data that one record guards, where one of the host's few locks
// would make every thread wait. The standard library's mutexes are missing from some Windows toolchains, so it sits
// on the operating system's lock: a pthread lock, or a slim reader/writer lock on Windows.
#pragma once

#include "support/scope.h"

#ifdef _WIN32
// The four calls of the slim reader/writer lock, declared as the system declares them, so that this header needs
// none of the system's.
struct _RTL_SRWLOCK;
extern "C" {
__declspec(dllimport) void __stdcall AcquireSRWLockExclusive(_RTL_SRWLOCK *lock);
__declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(_RTL_SRWLOCK *lock);
__declspec(dllimport) void __stdcall AcquireSRWLockShared(_RTL_SRWLOCK *lock);
__declspec(dllimport) void __stdcall ReleaseSRWLockShared(_RTL_SRWLOCK *lock);
}
#else
#include <pthread.h>
#endif

namespace kx {

/// Ready without running any code, as a member of a zeroed record or as process-wide data. Neither kind of hold may
/// be taken twice on one thread.
class RwLock : Pinned {
public:
#ifdef _WIN32
    void lock()
    {
        AcquireSRWLockExclusive(state());
    }
    void unlock()
    {
        ReleaseSRWLockExclusive(state());
    }
    void lock_shared()
    {
        AcquireSRWLockShared(state());
    }
    void unlock_shared()
    {
        ReleaseSRWLockShared(state());
    }

private:
    _RTL_SRWLOCK *state()
    {
        return reinterpret_cast<_RTL_SRWLOCK *>(&state_);
    }

    void *state_ = nullptr; // An SRWLOCK, which is one pointer that starts as null.
#else
    void lock()
    {
        if (!took_while_trying(pthread_rwlock_trywrlock))
            pthread_rwlock_wrlock(&state_);
    }
    void unlock()
    {
        pthread_rwlock_unlock(&state_);
    }
    void lock_shared()
    {
        if (!took_while_trying(pthread_rwlock_tryrdlock))
            pthread_rwlock_rdlock(&state_);
    }
    void unlock_shared()
    {
        pthread_rwlock_unlock(&state_);
    }

private:
    // Holds are short, and going to sleep and being woken take longer than most of them, so a thread tries for a
    // while before it waits.
    bool took_while_trying(int (*attempt)(pthread_rwlock_t *))
    {
        constexpr int tries_before_waiting = 64;
        for (int tries = 0; tries < tries_before_waiting; ++tries) {
            if (attempt(&state_) == 0)
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return false;
    }

    pthread_rwlock_t state_ = PTHREAD_RWLOCK_INITIALIZER;
#endif
};

} // namespace kx
