// Growable arrays over the context's allocator: kx::Array for members of records, kx::Vector for locals.
//
// Items move by realloc, so they must not point into themselves. Owners such as kx::Ref and kx::Vector are fine.
#pragma once

#include "runtime/memory.h"

#include <algorithm>
#include <span>

namespace kx {

/// What the two arrays have in common: everything that needs no context.
template <class T>
class ArrayItems {
public:
    size_t size() const { return size_; }
    int count() const { return static_cast<int>(size_); }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T *data() { return items_; }
    const T *data() const { return items_; }
    T *begin() { return items_; }
    const T *begin() const { return items_; }
    T *end() { return items_ + size_; }
    const T *end() const { return items_ + size_; }
    T &operator[](size_t index) { return items_[index]; }
    const T &operator[](size_t index) const { return items_[index]; }
    T &front() { return items_[0]; }
    const T &front() const { return items_[0]; }
    T &back() { return items_[size_ - 1]; }
    const T &back() const { return items_[size_ - 1]; }

    T pop()
    {
        T last = std::move(back());
        truncate(size_ - 1);
        return last;
    }

    void erase(size_t index, size_t count = 1)
    {
        if (count != 0)
            truncate(std::move(begin() + index + count, end(), begin() + index) - begin());
    }

    /// Shortens the array, keeping its capacity.
    void truncate(size_t size)
    {
        std::destroy(items_ + size, end());
        size_ = size;
    }

    void clear() { truncate(0); }

protected:
    T *items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/// Holds no context and frees nothing by itself: its record's drop function calls release. All zeros is empty.
template <class T>
class Array : public ArrayItems<T> {
public:
    void reserve(kx_context *ctx, size_t capacity)
    {
        if (capacity <= this->capacity_)
            return;
        this->items_ = static_cast<T *>(kx_resize_array(ctx, this->items_, capacity, sizeof(T)));
        this->capacity_ = capacity;
    }

    /// New items are zero or default.
    void resize(kx_context *ctx, size_t size)
    {
        const size_t old_size = this->size_;
        resize_for_overwrite(ctx, size);
        if (size > old_size)
            std::uninitialized_value_construct(this->items_ + old_size, this->end());
    }

    /// New items are left uninitialised; for plain values only.
    void resize_for_overwrite(kx_context *ctx, size_t size)
    {
        if (size < this->size_)
            this->truncate(size);
        make_room(ctx, size - this->size_);
        this->size_ = size;
    }

    T &push(kx_context *ctx, T item)
    {
        make_room(ctx, 1);
        return *std::construct_at(this->items_ + this->size_++, std::move(item));
    }

    /// `items` must not lie in this array.
    void append(kx_context *ctx, std::span<const T> items)
    {
        make_room(ctx, items.size());
        std::uninitialized_copy(items.begin(), items.end(), this->end());
        this->size_ += items.size();
    }

    T &insert(kx_context *ctx, size_t index, T item)
    {
        push(ctx, std::move(item));
        T last = std::move(this->back());
        std::move_backward(this->begin() + index, this->end() - 1, this->end());
        return (*this)[index] = std::move(last);
    }

    /// Makes sure that the next `count` items can be added without an error.
    void make_room(kx_context *ctx, size_t count)
    {
        if (count > this->capacity_ - this->size_) [[unlikely]]
            grow(ctx, count);
    }

    void release(kx_context *ctx)
    {
        this->clear();
        kx_free(ctx, std::exchange(this->items_, nullptr));
        this->capacity_ = 0;
    }

private:
    [[gnu::noinline]] void grow(kx_context *ctx, size_t count)
    {
        constexpr size_t least = std::max<size_t>(64 / sizeof(T), 1);
        reserve(ctx, std::max({size_sum(ctx, this->size_, count), this->capacity_ + this->capacity_ / 2, least}));
    }
};

/// An array that carries its context and frees itself.
template <class T>
class Vector : private Array<T> {
    using Base = Array<T>;

public:
    explicit Vector(kx_context *ctx) : ctx_{ctx} {}
    Vector(kx_context *ctx, size_t size) : Vector{ctx} { resize(size); }
    Vector(Vector &&other) noexcept : Base{other.detach()}, ctx_{other.ctx_} {}
    Vector &operator=(Vector other) noexcept
    {
        std::swap<Base>(*this, other);
        std::swap(ctx_, other.ctx_);
        return *this;
    }
    ~Vector() { Base::release(ctx_); }

    using Base::back, Base::begin, Base::capacity, Base::count, Base::data, Base::empty, Base::end, Base::front;
    using Base::clear, Base::erase, Base::pop, Base::size, Base::truncate;
    using Base::operator[];

    void reserve(size_t capacity) { Base::reserve(ctx_, capacity); }
    void resize(size_t size) { Base::resize(ctx_, size); }
    void resize_for_overwrite(size_t size) { Base::resize_for_overwrite(ctx_, size); }
    T &push(T item) { return Base::push(ctx_, std::move(item)); }
    void append(std::span<const T> items) { Base::append(ctx_, items); }
    T &insert(size_t index, T item) { return Base::insert(ctx_, index, std::move(item)); }
    void make_room(size_t count) { Base::make_room(ctx_, count); }

    /// Hands the items to a record, leaving this vector empty.
    [[nodiscard]] Array<T> detach() { return std::exchange<Base>(*this, {}); }

private:
    kx_context *ctx_;
};

} // namespace kx
