// The default mutex of the engine's plug-in interface, over the operating system's. The standard library's are
// missing from some Windows toolchains.
#pragma once

namespace kx::cms {

struct cmsEngineContext;

/// The default mutex handlers: a recursive mutex in memory from the context.
void *cmsDefaultMutexCreate(cmsEngineContext *ctx);
void cmsDefaultMutexDestroy(cmsEngineContext *ctx, void *mutex);
bool cmsDefaultMutexLock(cmsEngineContext *ctx, void *mutex);
void cmsDefaultMutexUnlock(cmsEngineContext *ctx, void *mutex);

} // namespace kx::cms
