// The two operating-system locks that the engine needs. The standard library's are missing from some Windows
// toolchains.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

namespace kx::cms {

/// A readers-writer lock that is ready without running any code, so it can guard process-wide data.
class StaticLock {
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

struct cmsEngineContext;

/// The default mutex handlers: a recursive mutex in memory from the context.
void *cmsDefaultMutexCreate(cmsEngineContext *ctx);
void cmsDefaultMutexDestroy(cmsEngineContext *ctx, void *mutex);
bool cmsDefaultMutexLock(cmsEngineContext *ctx, void *mutex);
void cmsDefaultMutexUnlock(cmsEngineContext *ctx, void *mutex);

} // namespace kx::cms
