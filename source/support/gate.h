// A flag that threads wait for until the thread that shut it opens it again. Waiting on a lock that the other thread
// holds would do the same, but that thread would then hold a lock through whatever it runs meanwhile, which may be the
// host's code: its allocator, its colour engine or its own locks. A gate is held by nothing; its own lock is taken only
// to look at the flag. It sits on the operating system's condition variable, as kx::RwLock sits on its lock.
#pragma once

#include "support/rw_lock.h"
#include "support/scope.h"

#include <atomic>

#ifdef _WIN32
// The calls of the condition variable, declared as the system declares them; rw_lock.h declares the lock's.
struct _RTL_CONDITION_VARIABLE;
extern "C" {
__declspec(dllimport) int __stdcall SleepConditionVariableSRW(_RTL_CONDITION_VARIABLE *condition, _RTL_SRWLOCK *lock,
                                                              unsigned long milliseconds, unsigned long flags);
__declspec(dllimport) void __stdcall WakeAllConditionVariable(_RTL_CONDITION_VARIABLE *condition);
}
#endif

namespace kx {

/// Ready without running any code, as a member of a zeroed record or as process-wide data, and open. The thread that
/// shuts it must open it again, and must not shut it while another thread may still be in wait().
class Gate : Pinned {
public:
    void shut() { shut_.store(true, std::memory_order_relaxed); }

    /// Lets every thread that waits go on, and sees that what this thread wrote before is seen by them.
    void open()
    {
        lock();
        shut_.store(false, std::memory_order_release);
        wake_all();
        unlock();
    }

    /// Returns once the gate is open.
    void wait()
    {
        if (!shut_.load(std::memory_order_acquire))
            return;
        lock();
        while (shut_.load(std::memory_order_acquire))
            sleep();
        unlock();
    }

private:
#ifdef _WIN32
    void lock()
    {
        AcquireSRWLockExclusive(reinterpret_cast<_RTL_SRWLOCK *>(&lock_));
    }
    void unlock()
    {
        ReleaseSRWLockExclusive(reinterpret_cast<_RTL_SRWLOCK *>(&lock_));
    }
    void sleep()
    {
        constexpr unsigned long forever = 0xffffffff;
        SleepConditionVariableSRW(reinterpret_cast<_RTL_CONDITION_VARIABLE *>(&condition_),
                                  reinterpret_cast<_RTL_SRWLOCK *>(&lock_), forever, 0);
    }
    void wake_all()
    {
        WakeAllConditionVariable(reinterpret_cast<_RTL_CONDITION_VARIABLE *>(&condition_));
    }

    void *lock_ = nullptr;      // An SRWLOCK, which is one pointer that starts as null.
    void *condition_ = nullptr; // A CONDITION_VARIABLE, the same.
#else
    void lock()
    {
        pthread_mutex_lock(&lock_);
    }
    void unlock()
    {
        pthread_mutex_unlock(&lock_);
    }
    void sleep()
    {
        pthread_cond_wait(&condition_, &lock_);
    }
    void wake_all()
    {
        pthread_cond_broadcast(&condition_);
    }

    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
#endif
    std::atomic<bool> shut_ = false;
};

} // namespace kx
