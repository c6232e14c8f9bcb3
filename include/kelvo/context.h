/*
 * The context: the first object that a host makes.
 *
 * One thread uses a context at a time. For more threads, make the first context with real locks and give each thread a
 * clone. Clones share caches and settings, and may be dropped in any order.
 */
#ifndef KELVO_CONTEXT_H
#define KELVO_CONTEXT_H

#include "kelvo/error.h"
#include "kelvo/memory.h"

KX_BEGIN_C

/*
 * The host's allocator. Its functions return NULL on failure and must not throw. It must outlive its contexts. They
 * are called on every thread that has a clone, under KX_LOCK_MEMORY and at times under locks of the library's own, so
 * they must not call the library or wait for a thread that may be inside it.
 */
typedef struct kx_alloc_context {
    void *user;
    void *(*malloc)(void *user, size_t size);
    void *(*realloc)(void *user, void *old, size_t size);
    void (*free)(void *user, void *block);
} kx_alloc_context;

/* Locks nest only from higher to lower numbers, and none is taken twice, so plain mutexes serve. */
typedef enum kx_lock_number {
    KX_LOCK_MEMORY = 0,      /* The allocator, reference counts and the store. */
    KX_LOCK_LIBRARY = 1,     /* FreeType and other code with process-wide state. */
    KX_LOCK_GLYPH_CACHE = 2, /* The glyph cache. */
    KX_LOCK_COUNT = 3
} kx_lock_number;

/* The host's locks, KX_LOCK_COUNT of them. The functions must not throw. */
typedef struct kx_locks_context {
    void *user;
    void (*lock)(void *user, int lock);
    void (*unlock)(void *user, int lock);
} kx_locks_context;

/* The C library's allocator, and locks that do nothing. */
KX_API extern const kx_alloc_context kx_alloc_default;
KX_API extern const kx_locks_context kx_locks_default;

/* Sizes for the store, the cache of decoded images, fonts and the like. */
enum { KX_STORE_UNLIMITED = 0, KX_STORE_DEFAULT = 256 << 20 };

/*
 * Makes a context, or prints why not and returns NULL. `alloc` and `locks` may be NULL for the defaults; `max_store`
 * limits the store, in bytes. `version` must be KX_VERSION, which the macro supplies.
 */
KX_API kx_context *kx_new_context_imp(const kx_alloc_context *alloc, const kx_locks_context *locks, size_t max_store,
                                      const char *version);
#define kx_new_context(alloc, locks, max_store) kx_new_context_imp(alloc, locks, max_store, KX_VERSION)

/* Makes a context for another thread. Returns NULL when memory runs out or `ctx` has the default locks. */
KX_API kx_context *kx_clone_context(kx_context *ctx);

/* Frees a context, and what it shares with its clones if it is the last of them. */
KX_API void kx_drop_context(kx_context *ctx);

/* A pointer for the host's own use. A clone starts with a copy. */
KX_API void kx_set_user_context(kx_context *ctx, void *user);
KX_API void *kx_user_context(kx_context *ctx);

/* A style sheet kept for the host, or NULL; the library does not read it. The text is copied, and shared by clones. */
KX_API void kx_set_user_css(kx_context *ctx, const char *text);
KX_API const char *kx_user_css(kx_context *ctx);

/* A flag kept for the host, 1 at first and shared by clones; the library does not read it. */
KX_API void kx_set_use_document_css(kx_context *ctx, int use);
KX_API int kx_use_document_css(kx_context *ctx);

struct kx_irect;

/* May widen the part of an image that is about to be decoded at 1 / 2^l2factor of its size. */
typedef void(kx_tune_image_decode_fn)(void *arg, int width, int height, int l2factor, struct kx_irect *subarea);

/* Answers whether an image should be scaled with a filter before it is drawn. */
typedef int(kx_tune_image_scale_fn)(void *arg, int drawn_width, int drawn_height, int width, int height);

/* Installs a hook for this context and its clones. NULL restores the default. */
KX_API void kx_tune_image_decode(kx_context *ctx, kx_tune_image_decode_fn *hook, void *arg);
KX_API void kx_tune_image_scale(kx_context *ctx, kx_tune_image_scale_fn *hook, void *arg);

/*
 * Take and release KX_LOCK_LIBRARY, for a text shaper that works on the library's FreeType faces. Meanwhile no other
 * thread uses a face: threads load glyphs under a lock for each font, which this holds off as well.
 */
KX_API void kx_hb_lock(kx_context *ctx);
KX_API void kx_hb_unlock(kx_context *ctx);

/* Does nothing. Passing the address of a local variable keeps it in memory across a throw, as `volatile` would. */
KX_API void kx_var_imp(void *variable);
#define kx_var(variable) kx_var_imp((void *)&(variable))

KX_END_C

#endif
