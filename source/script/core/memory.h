// Memory from the host's allocator, and the growable arrays built on it.
#pragma once

#include "script/script.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// The allocator that is used when the host gives none: realloc and free.
void *scr_default_alloc(void *context, void *block, std::size_t size);

// Every failure throws the text "out of memory". No block is larger than INT_MAX bytes, so sizes fit an int.
class scr_allocator {
public:
    // A large block weighs on the collector like one small record for every so many bytes.
    static constexpr std::size_t bytes_per_record = 256;

    scr_allocator(scr_alloc_fn callback, void *context) : callback_(callback), context_(context) {}

    void *resize(void *block, std::uint64_t size);
    void free(void *block) const;
    [[noreturn]] void fail();

    // A value-initialised T, followed by `extra` bytes.
    template <class T>
    T *create(std::uint64_t extra = 0)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (resize(nullptr, sizeof(T) + extra)) T{};
    }

    // A script may run for ever, which would stall a fuzzer. In a fuzzer's build alone, a state that has done enough
    // work fails from then on as if memory had run out.
    void count_work(std::int64_t steps)
    {
        if (limits_work && (work_ += steps) > most_work)
            fail();
    }

    // The weight of what was allocated since the last collection, in records.
    std::int64_t allocation_count = 0;

private:
#ifdef KELVO_FUZZING
    static constexpr bool limits_work = true;
#else
    static constexpr bool limits_work = false;
#endif
    static constexpr std::int64_t most_work = 200'000;

    scr_alloc_fn callback_;
    void *context_;
    std::int64_t work_ = 0;
};

// A growable array inside a record. Its owner calls release.
template <class T>
class scr_vector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *begin() const { return items_; }
    T *end() const { return items_ + size_; }
    T &operator[](int index) const { return items_[index]; }
    T &back() const { return items_[size_ - 1]; }

    void push(scr_allocator &memory, T item) { *extend(memory, 1) = item; }
    T pop() { return items_[--size_]; }
    void truncate(int size) { size_ = std::min(size_, size); }

    // Adds `count` items, which the caller fills in, and returns the first.
    T *extend(scr_allocator &memory, std::uint64_t count)
    {
        if (count > static_cast<std::uint64_t>(capacity_ - size_))
            grow(memory, size_ + count);
        return items_ + std::exchange(size_, size_ + static_cast<int>(count));
    }

    void release(scr_allocator &memory) { memory.free(detach()); }

    // Hands the block over to the caller.
    T *detach() { return std::exchange(*this, {}).items_; }

private:
    [[gnu::noinline]] void grow(scr_allocator &memory, std::uint64_t needed)
    {
        constexpr std::uint64_t least = std::max<std::size_t>(4, 64 / sizeof(T));
        constexpr std::uint64_t most = INT_MAX / sizeof(T);
        if (needed > most)
            memory.fail();
        const std::uint64_t capacity = std::max(needed, std::clamp(std::uint64_t{2} * capacity_, least, most));
        items_ = static_cast<T *>(memory.resize(items_, capacity * sizeof(T)));
        capacity_ = static_cast<int>(capacity);
    }

    T *items_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
};

// Makes a container that releases itself out of one that its owner has to release.
template <class Container>
class scr_local : public Container {
public:
    explicit scr_local(scr_allocator &memory) : memory_(memory) {}
    scr_local(const scr_local &) = delete;
    scr_local &operator=(const scr_local &) = delete;
    ~scr_local() { Container::release(memory_); }

protected:
    scr_allocator &memory_;
};

template <class T>
class scr_local_vector : public scr_local<scr_vector<T>> {
public:
    using scr_local<scr_vector<T>>::scr_local;

    void push(T item) { scr_vector<T>::push(this->memory_, item); }
    T *extend(std::uint64_t count) { return scr_vector<T>::extend(this->memory_, count); }
};
