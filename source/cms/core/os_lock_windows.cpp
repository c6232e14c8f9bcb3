/*
 * Implements the default mutex handlers with a Windows critical section, which its owning thread
 * may enter again.
 */
#include "cms/core/os_lock.h"

#include "cms/core/memory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kx::cms {

void *cmsDefaultMutexCreate(cmsEngineContext *ctx)
{
    auto section = make<CRITICAL_SECTION>(ctx);
    if (section)
        InitializeCriticalSection(section.get());
    // An empty owner releases null, so running out of memory is reported as a null mutex.
    return section.release();
}

void cmsDefaultMutexDestroy(cmsEngineContext *ctx, void *mutex)
{
    DeleteCriticalSection(static_cast<CRITICAL_SECTION *>(mutex));
    cmsMemFree(ctx, mutex);
}

bool cmsDefaultMutexLock(cmsEngineContext *, void *mutex)
{
    // Entering returns no status, hence the constant answer.
    EnterCriticalSection(static_cast<CRITICAL_SECTION *>(mutex));
    return true;
}

void cmsDefaultMutexUnlock(cmsEngineContext *, void *mutex)
{
    LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(mutex));
}

} // namespace kx::cms
