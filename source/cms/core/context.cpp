/*
 * Creates and destroys the engine's contexts and keeps a process-wide list of those that are live.
 * Other calls turn the caller's pointer into a context through that list, and null or an unlisted
 * pointer falls back to one static context. Error reports, pool allocations and mutex handlers are
 * all looked up this way, so a context has to be listed before anything uses it and stay listed
 * until its pool is emptied.
 */
#include "cms/core/context.h"

#include "support/rw_lock.h"

#include <cstdarg>
#include <cstdio>

namespace kx::cms {
namespace {

constinit cmsEngineContext global_context;

/// The process-wide list of live contexts. Its lock is never held across an allocation or a callback (the order of all
/// locks is in docs/architecture.md, "Threads").
class ContextList {
public:
    // The link lives in the context, so nothing is allocated under the lock. A context must not be
    // inserted twice: at the head it would point to itself, and searches would never end.
    void insert(cmsEngineContext &context)
    {
        lock_.lock();
        context.next = std::exchange(head_, &context);
        lock_.unlock();
    }

    void remove(cmsEngineContext &context)
    {
        lock_.lock();
        if (cmsEngineContext *&link = link_to(&context))
            link = context.next;
        lock_.unlock();
    }

    // Compares addresses without reading through the argument, so a pointer to a context already
    // destroyed may be asked about. Null is never found.
    bool contains(const cmsEngineContext *context)
    {
        lock_.lock_shared();
        const bool found = link_to(context) != nullptr;
        lock_.unlock_shared();
        return found;
    }

private:
    /// The pointer that leads to a context, or the null that ends the list.
    cmsEngineContext *&link_to(const cmsEngineContext *context)
    {
        // Walks the links rather than the nodes, so removal needs no special case for the head.
        // With A before B, looking for B yields A's `next`.
        cmsEngineContext **link = &head_;
        while (*link && *link != context)
            link = &(*link)->next;
        return *link;
    }

    RwLock lock_;
    cmsEngineContext *head_ = nullptr;
};

constinit ContextList live_contexts;

/// A context on the stack. Memory handlers find their user data through a live context, so one of these stands in
/// while a real context's own record is allocated or freed.
class StandIn : Pinned {
public:
    StandIn(const cmsMemoryHandlers &memory, void *user_data)
    {
        context_.memory = memory;
        context_.user_data = user_data;
        live_contexts.insert(context_);
    }
    ~StandIn() { live_contexts.remove(context_); }

    cmsEngineContext *get() { return &context_; }

private:
    cmsEngineContext context_;
};

const cmsMemoryPlugin *find_memory_plugin(const cmsPluginHeader *plugins)
{
    for (const cmsPluginHeader *plugin = plugins; plugin; plugin = plugin->next)
        if (plugin->magic == CMS_PLUGIN_MAGIC && plugin->version <= CMS_ENGINE_VERSION &&
            plugin->type == CMS_PLUGIN_MEMORY)
            return static_cast<const cmsMemoryPlugin *>(plugin);
    return nullptr;
}

} // namespace

// Settings written through null or an unlisted pointer therefore land in the global context.
cmsEngineContext &resolve(cmsEngineContext *ctx)
{
    return ctx && live_contexts.contains(ctx) ? *ctx : global_context;
}

cmsEngineContext *cmsCreateContext(const cmsPluginHeader *plugins, void *user_data)
{
    StandIn stand_in{{}, user_data};
    if (!cmsInstallMemoryPlugin(stand_in.get(), find_memory_plugin(plugins)))
        return nullptr;
    cmsEngineContext *ctx = make<cmsEngineContext>(stand_in.get()).release();
    if (!ctx)
        return nullptr;

    ctx->memory = stand_in.get()->memory;
    ctx->user_data = user_data;
    // Must precede the plug-ins: until the context is listed, `resolve` would send their settings
    // to the global one, and cmsDestroyContext would ignore it on failure.
    live_contexts.insert(*ctx);
    if (!cmsInstallPlugins(ctx, plugins)) {
        cmsDestroyContext(ctx);
        return nullptr;
    }
    return ctx;
}

void cmsDestroyContext(cmsEngineContext *ctx)
{
    if (!live_contexts.contains(ctx))
        return;
    ctx->pool.dispose(ctx);
    StandIn stand_in{ctx->memory, ctx->user_data};
    live_contexts.remove(*ctx);
    destroy(stand_in.get(), ctx);
}

void *cmsContextUserData(cmsEngineContext *ctx)
{
    return resolve(ctx).user_data;
}

void *cmsContextPoolAlloc(cmsEngineContext *ctx, size_t size)
{
    cmsEngineContext &context = resolve(ctx);
    // Null draws on the global pool, but a non-null pointer that is not live is refused instead of
    // sharing it.
    if (ctx && &context != ctx) {
        cmsReportError(ctx, cmsErrorCode::corrupted, "NULL memory pool on context");
        return nullptr;
    }
    return context.pool.allocate(ctx, size);
}

void cmsSetErrorLogger(cmsEngineContext *ctx, cmsErrorLogger logger)
{
    resolve(ctx).logger = logger;
}

void cmsReportError(cmsEngineContext *ctx, cmsErrorCode code, const char *format, ...)
{
    const cmsErrorLogger logger = resolve(ctx).logger;
    if (!logger)
        return;
    std::array<char, 1024> message;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message.data(), message.size(), format, arguments);
    va_end(arguments);
    // The logger gets the caller's pointer, not the resolved one, and text cut to 1023 characters
    // that lasts only for the call.
    logger(ctx, code, message.data());
}

std::array<char, 5> cmsSignatureToText(cmsSignature signature)
{
    // The cast keeps the low byte: for "memH", shifting by 16 leaves 0x6D65, which gives 'e'.
    const auto letter = [signature](unsigned shift) { return static_cast<char>(signature >> shift); };
    return {letter(24), letter(16), letter(8), letter(0), '\0'};
}

bool cmsInstallMutexPlugin(cmsEngineContext *ctx, const cmsMutexPlugin *plugin)
{
    const MutexHandlers handlers = plugin ? plugin->handlers : MutexHandlers{};
    // A partial set of handlers is rejected and the current ones stay.
    if (plugin && !(handlers.create_fn && handlers.destroy_fn && handlers.lock_fn && handlers.unlock_fn))
        return false;
    resolve(ctx).mutex = handlers;
    return true;
}

bool Mutex::create(cmsEngineContext *ctx)
{
    const auto create_fn = resolve(ctx).mutex.create_fn;
    if (!create_fn)
        return true;
    handle_ = create_fn(ctx);
    return handle_ != nullptr;
}

void Mutex::dispose(cmsEngineContext *ctx)
{
    const auto destroy_fn = resolve(ctx).mutex.destroy_fn;
    if (handle_ && destroy_fn)
        destroy_fn(ctx, std::exchange(handle_, nullptr));
}

MutexLock::MutexLock(cmsEngineContext *ctx, const Mutex &mutex) : ctx_(ctx), handle_(mutex.handle_)
{
    const auto lock_fn = resolve(ctx).mutex.lock_fn;
    // False only when the handler itself refuses; with no handle or no handler there is nothing to
    // lock, which counts as held.
    held_ = !handle_ || !lock_fn || lock_fn(ctx, handle_);
}

MutexLock::~MutexLock()
{
    const auto unlock_fn = resolve(ctx_).mutex.unlock_fn;
    if (held_ && handle_ && unlock_fn)
        unlock_fn(ctx_, handle_);
}

} // namespace kx::cms
