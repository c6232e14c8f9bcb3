// The engine context: user data, handlers, settings and the plug-ins of every module.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "cms/cms.h"
#include "cms/core/memory.h"
#include "cms/core/os_lock.h"
#include "cms/core/pool.h"

namespace kx::cms {

/// The length of the arrays that hold one pixel. A colour has at most one channel fewer.
inline constexpr uint32_t max_channels = 16;

void *cmsDefaultMalloc(cmsEngineContext *ctx, uint32_t size);
void *cmsDefaultMallocZero(cmsEngineContext *ctx, uint32_t size);
void cmsDefaultFree(cmsEngineContext *ctx, void *block);
void *cmsDefaultRealloc(cmsEngineContext *ctx, void *block, uint32_t size);
void *cmsDefaultCalloc(cmsEngineContext *ctx, uint32_t count, uint32_t size);
void *cmsDefaultDup(cmsEngineContext *ctx, const void *source, uint32_t size);

struct cmsMemoryHandlers {
    decltype(cmsMemoryPlugin::malloc_fn) malloc_fn = cmsDefaultMalloc;
    decltype(cmsMemoryPlugin::malloc_zero_fn) malloc_zero_fn = cmsDefaultMallocZero;
    decltype(cmsMemoryPlugin::free_fn) free_fn = cmsDefaultFree;
    decltype(cmsMemoryPlugin::realloc_fn) realloc_fn = cmsDefaultRealloc;
    decltype(cmsMemoryPlugin::calloc_fn) calloc_fn = cmsDefaultCalloc;
    decltype(cmsMemoryPlugin::dup_fn) dup_fn = cmsDefaultDup;
};

struct MutexHandlers {
    void *(*create_fn)(cmsEngineContext *ctx) = nullptr;
    void (*destroy_fn)(cmsEngineContext *ctx, void *mutex) = nullptr;
    bool (*lock_fn)(cmsEngineContext *ctx, void *mutex) = nullptr;
    void (*unlock_fn)(cmsEngineContext *ctx, void *mutex) = nullptr;
};

/// Replaces the mutexes that guard profiles. All four handlers are required.
struct cmsMutexPlugin : cmsPluginHeader {
    MutexHandlers handlers;
};

/// Memory that lives as long as the context.
void *cmsContextPoolAlloc(cmsEngineContext *ctx, size_t size);

/// Copies of the plug-ins of one kind, newest first.
template <class Plugin>
class PluginList {
    struct Node {
        Plugin plugin;
        const Node *next;
    };

public:
    /// Puts a copy of the plug-in in front, or empties the list when given null.
    bool install(cmsEngineContext *ctx, const Plugin *plugin)
    {
        if (!plugin) {
            head_ = nullptr;
            return true;
        }
        void *memory = cmsContextPoolAlloc(ctx, sizeof(Node));
        if (memory)
            head_ = std::construct_at(static_cast<Node *>(memory), Node{*plugin, head_});
        return memory != nullptr;
    }

    /// The newest plug-in that `accepts`, or null.
    template <class Predicate>
    const Plugin *find(Predicate accepts) const
    {
        for (const Node *node = head_; node; node = node->next)
            if (accepts(node->plugin))
                return &node->plugin;
        return nullptr;
    }

private:
    const Node *head_ = nullptr;
};

struct cmsInterpPlugin;
struct cmsParametricPlugin;
struct cmsFormatterPlugin;
struct cmsTagTypePlugin;
struct cmsTagPlugin;
struct cmsIntentPlugin;
struct cmsOptimisationPlugin;
struct cmsTransformPlugin;

struct cmsEngineContext {
    cmsEngineContext *next = nullptr; ///< In the process-wide list of live contexts.
    Pool pool;
    void *user_data = nullptr;
    cmsErrorLogger logger = nullptr;
    cmsMemoryHandlers memory;
    std::atomic<uint32_t> refusals = 0; ///< Requests that the memory handlers answered with null.
    MutexHandlers mutex{cmsDefaultMutexCreate, cmsDefaultMutexDestroy, cmsDefaultMutexLock, cmsDefaultMutexUnlock};

    /// The colour that marks pixels out of gamut.
    std::array<uint16_t, max_channels> alarm_codes{0x7F00, 0x7F00, 0x7F00};
    double adaptation_state = 1.0;

    PluginList<cmsInterpPlugin> interpolation; ///< Only the newest counts.
    PluginList<cmsParametricPlugin> parametric_curves;
    PluginList<cmsFormatterPlugin> formatters;
    PluginList<cmsTagTypePlugin> tag_types;
    PluginList<cmsTagPlugin> tags;
    PluginList<cmsIntentPlugin> intents;
    PluginList<cmsTagTypePlugin> element_types;
    PluginList<cmsOptimisationPlugin> optimisations;
    PluginList<cmsTransformPlugin> transforms;
};

/// The record of a live context. Null and stale pointers stand for the process-wide default context.
cmsEngineContext &resolve(cmsEngineContext *ctx);

/// Installs a list of plug-ins, up to the first that is refused.
bool cmsInstallPlugins(cmsEngineContext *ctx, const cmsPluginHeader *plugins);
bool cmsInstallMemoryPlugin(cmsEngineContext *ctx, const cmsMemoryPlugin *plugin);
/// Null leaves the context without mutexes.
bool cmsInstallMutexPlugin(cmsEngineContext *ctx, const cmsMutexPlugin *plugin);

/// Sends a message of at most 1023 characters to the context's logger.
[[gnu::format(printf, 3, 4)]] void cmsReportError(cmsEngineContext *ctx, cmsErrorCode code, const char *format, ...);

/// Hands on what a call made, unless a memory handler refused a request on the way: a step that failed then may have
/// been left out or replaced, so the result is freed and the call fails as out of memory.
template <class T>
T *unless_refused(cmsEngineContext *ctx, const RefusalWatch &refusals, Owner<T> made)
{
    if (!refusals.saw_refusal())
        return made.release();
    cmsReportError(ctx, cmsErrorCode::out_of_memory, "Out of memory");
    return nullptr;
}

/// The four letters of a signature and a terminator, for messages.
std::array<char, 5> cmsSignatureToText(cmsSignature signature);

/// A mutex made by the context's handlers. Without handlers it guards nothing and always locks.
class Mutex {
public:
    [[nodiscard]] bool create(cmsEngineContext *ctx);
    void dispose(cmsEngineContext *ctx);

private:
    friend class MutexLock;
    void *handle_ = nullptr;
};

class MutexLock : Pinned {
public:
    MutexLock(cmsEngineContext *ctx, const Mutex &mutex);
    ~MutexLock();

    /// Whether the mutex is held.
    explicit operator bool() const { return held_; }

private:
    cmsEngineContext *ctx_;
    void *handle_;
    bool held_;
};

} // namespace kx::cms
