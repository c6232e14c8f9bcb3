/*
 * Implements the default mutex handlers with a recursive pthread mutex, kept in memory from the
 * context's handlers.
 */
#include "cms/core/os_lock.h"

#include "cms/core/memory.h"

#include <pthread.h>

namespace kx::cms {

void *cmsDefaultMutexCreate(cmsEngineContext *ctx)
{
    auto mutex = make<pthread_mutex_t>(ctx);
    pthread_mutexattr_t attributes;
    // Returning early frees the memory, if there was any, through the owner.
    if (!mutex || pthread_mutexattr_init(&attributes) != 0)
        return nullptr;
    // Lets the thread that holds the mutex lock it again; each lock then needs its own unlock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const bool ready = pthread_mutex_init(mutex.get(), &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    // Released only once initialised, so cmsDefaultMutexDestroy never meets a half-made mutex.
    return ready ? mutex.release() : nullptr;
}

void cmsDefaultMutexDestroy(cmsEngineContext *ctx, void *mutex)
{
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(mutex));
    cmsMemFree(ctx, mutex);
}

bool cmsDefaultMutexLock(cmsEngineContext *, void *mutex)
{
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(mutex)) == 0;
}

void cmsDefaultMutexUnlock(cmsEngineContext *, void *mutex)
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex));
}

} // namespace kx::cms
