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
//
// It also holds the budget of a run: what the outermost protected call and everything below it may use. A run that
// does more than `most_work` steps, or that the host asks to stop, fails at every step from then on, so that no catch
// clause or finally block can carry it on; a heap that would grow past `most_bytes` refuses like a full one.
class scr_allocator {
public:
    // A large block weighs on the collector like one small record for every so many bytes.
    static constexpr std::size_t bytes_per_record = 256;

    // Far beyond what the scripts of any form need: a fuzzer has to get through many inputs a second.
#ifdef KELVO_FUZZING
    static constexpr std::int64_t most_work = 200'000;
#else
    static constexpr std::int64_t most_work = 50'000'000;
#endif
    static constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;

    // How many steps pass between two questions to the host whether to stop.
    static constexpr std::int64_t work_between_polls = 1 << 16;

    scr_allocator(scr_alloc_fn callback, void *context) : callback_(callback), context_(context) {}

    void *resize(void *block, std::uint64_t size);
    // The same, but it answers null instead of throwing.
    void *try_resize(void *block, std::uint64_t size);
    void free(void *block);
    [[noreturn]] void fail();

    // A value-initialised T, followed by `extra` bytes.
    template <class T>
    T *create(std::uint64_t extra = 0)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (resize(nullptr, sizeof(T) + extra)) T{};
    }

    void start_run()
    {
        work_ = 0;
        next_poll_ = work_between_polls;
        stopped_ = nullptr;
    }

    void count_work(std::int64_t steps)
    {
        if ((work_ += steps) > next_poll_) [[unlikely]]
            poll();
    }

    void set_stop_function(scr_stop_fn stop, void *context)
    {
        stop_ = stop;
        stop_context_ = context;
    }

    // The weight of what was allocated since the last collection, in records.
    std::int64_t allocation_count = 0;

private:
    void poll();

    scr_alloc_fn callback_;
    void *context_;
    std::uint64_t bytes_ = 0; // In the blocks that are out, without their headers.

    scr_stop_fn stop_ = nullptr;
    void *stop_context_ = nullptr;
    std::int64_t work_ = 0;
    std::int64_t next_poll_ = work_between_polls;
    const char *stopped_ = nullptr; // Why the run fails at every step, once it does.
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
