// Allocation and ownership inside the engine.
//
// An object may be freed under another context than the one that made it, even after that one is gone, so nothing
// long-lived may remember a context. Hence two kinds of owner:
//  - Locals and results (Owner, Scratch) carry the context and clean up by themselves.
//  - Members (Box, Array) carry none. A record that has such members frees them in `dispose(ctx)`, which must accept a
//    half-built record; every owner calls it before freeing the record.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "cms/cms.h"
#include "support/scope.h"

namespace kx::cms {

/// Calls to the context's memory handlers. They answer null on failure, which includes sizes beyond 32 bits.
void *cmsMemAlloc(cmsEngineContext *ctx, size_t size);
void *cmsMemAllocZero(cmsEngineContext *ctx, size_t size);
void *cmsMemCalloc(cmsEngineContext *ctx, size_t count, size_t size);
void *cmsMemRealloc(cmsEngineContext *ctx, void *block, size_t size);
void *cmsMemDup(cmsEngineContext *ctx, const void *source, size_t size);
void cmsMemFree(cmsEngineContext *ctx, void *block);

/// Tells whether a handler refused a request while it lived. Many steps fall back to something else when they fail,
/// and a result made without them is a different result: a refusal has to fail the whole call, not a step.
class RefusalWatch {
public:
    explicit RefusalWatch(cmsEngineContext *ctx);

    bool saw_refusal() const;

private:
    cmsEngineContext *ctx_;
    uint32_t start_;
};

template <class T>
concept Disposable = requires(T &value, cmsEngineContext *ctx)
{
    value.dispose(ctx);
};

/// Frees a record and what it owns; ignores null.
template <class T>
void destroy(cmsEngineContext *ctx, T *record)
{
    static_assert(std::is_trivially_destructible_v<T>, "clean-up belongs in dispose(), which is given a context");
    if (!record)
        return;
    if constexpr (Disposable<T>)
        record->dispose(ctx);
    cmsMemFree(ctx, record);
}

/// Owns a record for the length of a call. Empty means that making the record failed.
template <class T>
class [[nodiscard]] Owner {
public:
    Owner() = default;
    Owner(cmsEngineContext *ctx, T *record) : ctx_(ctx), record_(record) {}
    Owner(Owner &&other) noexcept : ctx_(other.ctx_), record_(other.release()) {}

    template <std::derived_from<T> Derived>
    Owner(Owner<Derived> &&other) noexcept : ctx_(other.context()), record_(other.release())
    {
    }

    Owner &operator=(Owner other) noexcept
    {
        std::swap(ctx_, other.ctx_);
        std::swap(record_, other.record_);
        return *this;
    }

    ~Owner() { destroy(ctx_, record_); }

    explicit operator bool() const { return record_ != nullptr; }
    T &operator*() const { return *record_; }
    T *operator->() const { return record_; }
    T *get() const { return record_; }
    cmsEngineContext *context() const { return ctx_; }
    [[nodiscard]] T *release() { return std::exchange(record_, nullptr); }

private:
    cmsEngineContext *ctx_ = nullptr;
    T *record_ = nullptr;
};

template <class T, class... Args>
Owner<T> make(cmsEngineContext *ctx, Args &&...args)
{
    void *block = cmsMemAlloc(ctx, sizeof(T));
    if (!block)
        return {};
    return {ctx, std::construct_at(static_cast<T *>(block), std::forward<Args>(args)...)};
}

/// Records that own memory overload this.
template <std::copy_constructible T>
Owner<T> duplicate(cmsEngineContext *ctx, const T &record)
{
    return make<T>(ctx, record);
}

/// Hands on a record that is complete, and frees one that is not.
template <class T>
Owner<T> keep_if(bool complete, Owner<T> &record)
{
    return complete ? std::move(record) : Owner<T>{};
}

/// A member that owns one record, or none.
template <class T>
class Box : Pinned {
public:
    /// Takes over a record in place of the present one. False, changing nothing, when there is no record to take.
    [[nodiscard]] bool take(Owner<T> owner)
    {
        if (!owner)
            return false;
        dispose(owner.context());
        record_ = owner.release();
        return true;
    }

    /// Takes a copy of a record, if there is one.
    [[nodiscard]] bool copy(cmsEngineContext *ctx, const T *record) { return !record || take(duplicate(ctx, *record)); }

    void dispose(cmsEngineContext *ctx) { destroy(ctx, std::exchange(record_, nullptr)); }

    explicit operator bool() const { return record_ != nullptr; }
    T &operator*() const { return *record_; }
    T *operator->() const { return record_; }
    T *get() const { return record_; }

private:
    T *record_ = nullptr;
};

/// A member that owns a run of elements. Elements must survive being moved bytewise.
template <class T>
class Array : Pinned {
public:
    [[nodiscard]] bool reserve(cmsEngineContext *ctx, size_t wanted)
    {
        if (wanted <= capacity_)
            return true;
        if (wanted > max_size)
            return false;
        const size_t capacity = std::max(wanted, std::min(2 * capacity_, max_size));
        void *block = data_ ? cmsMemRealloc(ctx, data_, capacity * sizeof(T)) : cmsMemCalloc(ctx, capacity, sizeof(T));
        if (!block)
            return false;
        data_ = static_cast<T *>(block);
        capacity_ = capacity;
        return true;
    }

    /// Appends `count` value-initialised elements; a failure changes nothing.
    [[nodiscard]] bool extend(cmsEngineContext *ctx, size_t count)
    {
        if (count > max_size - size_ || !reserve(ctx, size_ + count))
            return false;
        std::uninitialized_value_construct_n(end(), count);
        size_ += count;
        return true;
    }

    [[nodiscard]] bool append(cmsEngineContext *ctx, std::span<const T> values)
    {
        if (!extend(ctx, values.size()))
            return false;
        std::copy(values.begin(), values.end(), end() - values.size());
        return true;
    }

    [[nodiscard]] bool push(cmsEngineContext *ctx, const T &value) { return append(ctx, {&value, 1}); }

    /// Forgets an element without disposing of it.
    void erase(size_t index)
    {
        std::copy(begin() + index + 1, end(), begin() + index);
        --size_;
    }

    void dispose(cmsEngineContext *ctx)
    {
        if constexpr (Disposable<T>)
            for (T &element : *this)
                element.dispose(ctx);
        cmsMemFree(ctx, std::exchange(data_, nullptr));
        size_ = capacity_ = 0;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    const T *begin() const { return data_; }
    T *end() { return data_ + size_; }
    const T *end() const { return data_ + size_; }
    T &operator[](size_t index) { return data_[index]; }
    const T &operator[](size_t index) const { return data_[index]; }
    const T &front() const { return data_[0]; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }

private:
    static constexpr size_t max_size = std::numeric_limits<int32_t>::max() / sizeof(T);

    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/// An Array that lives for the length of a call.
template <class T>
class Scratch : public Array<T> {
public:
    explicit Scratch(cmsEngineContext *ctx) : ctx_(ctx) {}
    ~Scratch() { this->dispose(ctx_); }

private:
    cmsEngineContext *ctx_;
};

} // namespace kx::cms
