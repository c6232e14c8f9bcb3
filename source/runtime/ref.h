// Reference counts, and the local owner of one reference.
#pragma once

#include "runtime/context.h"

#include <atomic>
#include <utility>

/// Tells kx::Ref how to drop a type and the types that inherit from it. Each layer lists its own in its refs.h.
#define KX_DROPPED_BY(Type, drop)                                                                                      \
    inline void kx_drop_ref(kx_context *ctx, Type *object)                                                             \
    {                                                                                                                  \
        drop(ctx, object);                                                                                             \
    }

/// The same for a type that also has a keep function.
#define KX_COUNTED_BY(Type, keep, drop)                                                                                \
    KX_DROPPED_BY(Type, drop)                                                                                          \
    inline Type *kx_keep_ref(kx_context *ctx, Type *object)                                                            \
    {                                                                                                                  \
        return static_cast<Type *>(keep(ctx, object));                                                                 \
    }

namespace kx {

// Counts change atomically rather than under KX_LOCK_MEMORY, which every keep and drop of every thread would otherwise
// contend for. The results are those of the lock:
// - Only a holder of a reference raises or lowers a count, so a count that is above zero stays above zero until its
//   holders' last lowering, and exactly one lowering sees it reach zero. A static object's count never changes.
// - What the store decides under the lock from a count (that the store alone holds a value, that only keys still hold
//   one) cannot be undone by a change outside it: a count of 1 that is the store's leaves nobody else to raise it,
//   since finding a value through the store happens under the lock, and keys change their share only under it.
// A lowering releases what its thread did to the object, and the one that reaches zero acquires all of that before
// the object is freed. Reading a count that answers "no one else holds this" acquires likewise, for whoever then
// changes the object in place.

template <class Count>
using CountRef = std::atomic_ref<Count>;

/// Raises a count, unless it marks a static object.
template <class Count>
void raise_count(kx_context *, Count &refs)
{
    static_assert(CountRef<Count>::is_always_lock_free);
    const CountRef<Count> count{refs};
    if (count.load(std::memory_order_relaxed) > 0)
        count.fetch_add(1, std::memory_order_relaxed);
}

/// Lowers a count, unless it marks a static object, and answers whether that was the last reference.
template <class Count>
[[nodiscard]] bool lower_count(kx_context *, Count &refs)
{
    const CountRef<Count> count{refs};
    return count.load(std::memory_order_relaxed) > 0 && count.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

/// Reads a count that other threads may be changing.
template <class Count>
Count read_count(kx_context *, const Count &refs)
{
    return CountRef<Count>{const_cast<Count &>(refs)}.load(std::memory_order_acquire);
}

/// The body of a keep function for a record with a member `refs`.
template <class T>
T *keep_counted(kx_context *ctx, T *object)
{
    if (object)
        raise_count(ctx, object->refs);
    return object;
}

/// The start of a drop function: answers whether the record is to be freed now.
template <class T>
[[nodiscard]] bool drop_counted(kx_context *ctx, T *object)
{
    return object && lower_count(ctx, object->refs);
}

/// Owns one reference, or none. For locals and for helper objects that live within one call: a counted record holds
/// plain pointers instead, since it may outlive the context that made it.
template <class T>
class [[nodiscard]] Ref {
public:
    Ref() = default;
    /// Takes over the caller's reference.
    Ref(kx_context *ctx, T *object) : ctx_{ctx}, object_{object} {}
    Ref(Ref &&other) noexcept : ctx_{other.ctx_}, object_{other.release()} {}
    Ref &operator=(Ref other) noexcept
    {
        std::swap(ctx_, other.ctx_);
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    T *get() const { return object_; }
    T *operator->() const { return object_; }
    T &operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    /// Hands the reference to the caller.
    [[nodiscard]] T *release() { return std::exchange(object_, nullptr); }

    void reset()
    {
        if (object_)
            kx_drop_ref(ctx_, release());
    }

private:
    kx_context *ctx_ = nullptr;
    T *object_ = nullptr;
};

/// A further reference to a borrowed object.
template <class T>
Ref<T> share(kx_context *ctx, T *object)
{
    return {ctx, static_cast<T *>(kx_keep_ref(ctx, object))};
}

/// Puts an owned reference into a member and drops the one that it held.
template <class T>
void replace_ref(kx_context *ctx, T *&member, std::type_identity_t<T> *owned)
{
    kx_drop_ref(ctx, std::exchange(member, owned));
}

} // namespace kx
