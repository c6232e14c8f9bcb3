// A lock of the library's own, for data that one record guards, where one of the host's few locks would make every
// thread wait. The standard library's mutexes are missing from some Windows toolchains.
#pragma once

#include "support/scope.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace kx::os {

/// A readers-writer lock that is ready without running any code, as a member of a zeroed record or as process-wide
/// data. Neither kind of hold may be taken twice on one thread.
class Lock : Pinned {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
#ifdef _WIN32
    void *state_ = nullptr; // An SRWLOCK, which is one pointer that starts as null.
#else
    pthread_rwlock_t state_ = PTHREAD_RWLOCK_INITIALIZER;
#endif
};

} // namespace kx::os
