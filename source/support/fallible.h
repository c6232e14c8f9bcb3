// Owners for code that reports failure by result. `Heap` is a small copyable handle with two members:
//
//     void *allocate(size_t size) const;   // null on failure
//     void deallocate(void *block) const;  // never called with null
#pragma once

#include "support/checked.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

namespace kx {

// Owns single objects and growable arrays whose memory comes from a heap handle the caller
// supplies; each owner keeps a copy of that handle and returns its block through it. try_make
// builds an object in a fresh block, and the pointer it returns destroys the object and then frees
// the block through HeapDeleter. In the vector, resize, push, append and insert go through
// make_room, which picks a capacity, and then, if the block is too small, reserve, which alone
// allocates and moves the items. Shrinking ends in truncate, which destroys the tail and keeps the
// block.
template <class Heap>
struct HeapDeleter {
    [[no_unique_address]] Heap heap;

    template <class T>
    void operator()(T *object) const
    {
        const Heap owner = heap; // This deleter may live inside the object.
        std::destroy_at(object);
        owner.deallocate(const_cast<std::remove_const_t<T> *>(object));
    }
};

template <class T, class Heap>
using HeapPtr = std::unique_ptr<T, HeapDeleter<Heap>>;

/// A new T, or null when memory runs out.
template <class T, class Heap, class... Arguments>
[[nodiscard]] HeapPtr<T, Heap> try_make(Heap heap, Arguments &&...arguments)
{
    // On null no constructor runs, so arguments passed as rvalues are not moved from.
    void *block = heap.allocate(sizeof(T));
    return {block ? new (block) T{std::forward<Arguments>(arguments)...} : nullptr, HeapDeleter<Heap>{heap}};
}

/// A vector whose growing calls answer false, and change nothing, when memory runs out.
template <class T, class Heap>
class FallibleVector {
public:
    FallibleVector() = default;
    explicit FallibleVector(Heap heap) : heap_{heap} {}
    // The swap leaves `other` empty but with the same heap, so it can be filled again.
    FallibleVector(FallibleVector &&other) noexcept : heap_{other.heap_} { swap(other); }
    FallibleVector &operator=(FallibleVector &&other) noexcept
    {
        // The temporary leaves with the old items and their old heap, and frees them; assigning a
        // vector to itself keeps its contents.
        FallibleVector{std::move(other)}.swap(*this);
        return *this;
    }
    ~FallibleVector()
    {
        clear();
        if (items_)
            heap_.deallocate(items_);
    }

    Heap heap() const { return heap_; }
    size_t size() const { return size_; }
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

    [[nodiscard]] bool reserve(size_t capacity)
    {
        if (capacity <= capacity_)
            return true;
        const auto bytes = checked_mul<ptrdiff_t>(capacity, sizeof(T));
        T *items = bytes ? static_cast<T *>(heap_.allocate(*bytes)) : nullptr;
        // Nothing has been touched yet, so the old block and its items stay valid on failure.
        if (!items)
            return false;
        if (items_) {
            std::uninitialized_move(begin(), end(), items);
            std::destroy(begin(), end());
            heap_.deallocate(items_);
        }
        items_ = items;
        capacity_ = capacity;
        return true;
    }

    /// New items are value-initialised.
    [[nodiscard]] bool resize(size_t size)
    {
        if (size > size_) {
            if (!make_room(size - size_))
                return false;
            std::uninitialized_value_construct(end(), items_ + size);
            size_ = size;
        }
        truncate(size);
        return true;
    }

    [[nodiscard]] bool push(T item)
    {
        if (!make_room(1))
            return false;
        // `item` is a copy of its own, so it outlives a change of block even if it was made from
        // an item of this vector.
        std::construct_at(items_ + size_++, std::move(item));
        return true;
    }

    /// `items` must not lie in this vector.
    [[nodiscard]] bool append(std::span<const T> items)
    {
        if (!make_room(items.size()))
            return false;
        std::uninitialized_copy(items.begin(), items.end(), end());
        size_ += items.size();
        return true;
    }

    [[nodiscard]] bool insert(size_t index, T item)
    {
        if (!push(std::move(item)))
            return false;
        // Inserting x at 1 in a b c first gives a b c x, then a x b c. An index equal to the old
        // size appends.
        std::rotate(begin() + index, end() - 1, end());
        return true;
    }

    void erase(size_t index, size_t count = 1)
    {
        // The move returns the end of the kept items: erasing 2 at index 1 from a b c d moves d to
        // index 1 and truncates to 2.
        if (count != 0)
            truncate(std::move(begin() + index + count, end(), begin() + index) - begin());
    }

    void truncate(size_t size)
    {
        // `size` must not exceed size_, so pop needs a vector that is not empty.
        std::destroy(items_ + size, end());
        size_ = size;
    }

    void pop() { truncate(size_ - 1); }
    void clear() { truncate(0); }

    void swap(FallibleVector &other) noexcept
    {
        std::swap(heap_, other.heap_);
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    bool make_room(size_t count)
    {
        const auto needed = checked_add(size_, count);
        // Growing by half keeps repeated pushes cheap: a ninth item in a full block of 8 asks for
        // max(9, 12) = 12.
        return needed && (*needed <= capacity_ || reserve(std::max(*needed, capacity_ + capacity_ / 2)));
    }

    [[no_unique_address]] Heap heap_{};
    T *items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace kx
