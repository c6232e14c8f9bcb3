// Threads and mutexes for tests. The Windows build's thread model has neither std::thread nor std::mutex, so there
// they are made over the POSIX threads that MinGW-w64 brings.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <cstdlib>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <utility>
#else
#include <mutex>
#include <thread>
#endif

namespace kx::test {

/// The thread sanitizer's run picks the tests that start threads by their names (.ci/run), so each must have "Thread"
/// in its own name or its suite's.
inline void check_name_of_test_that_starts_threads()
{
    if (const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info()) {
        const std::string name = std::string{test->test_suite_name()} + "." + test->name();
        if (name.find("Thread") == std::string::npos)
            ADD_FAILURE() << name << " starts threads, so its name must say Thread";
    }
}

#ifdef _WIN32

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    ~Mutex() { pthread_mutex_destroy(&mutex_); }

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

/// Runs a function on a thread of its own and waits for it when it goes, as std::jthread does.
class Thread {
public:
    template <class Body>
    explicit Thread(Body &&body) : body_{std::make_unique<std::function<void()>>(std::forward<Body>(body))}
    {
        check_name_of_test_that_starts_threads();
        const auto start = [](void *body) -> void * {
            (*static_cast<std::function<void()> *>(body))();
            return nullptr;
        };
        if (pthread_create(&thread_, nullptr, start, body_.get()) != 0)
            std::abort();
    }
    Thread(Thread &&other) noexcept : body_{std::move(other.body_)}, thread_{other.thread_} {}
    Thread &operator=(Thread &&) = delete;
    ~Thread() { join(); }

    void join()
    {
        if (body_)
            pthread_join(thread_, nullptr);
        body_.reset();
    }

private:
    std::unique_ptr<std::function<void()>> body_; // Null once joined or moved from.
    pthread_t thread_{};
};

inline void yield()
{
    sched_yield();
}

inline void sleep_for(std::chrono::milliseconds time)
{
    const timespec span{static_cast<time_t>(time.count() / 1000), static_cast<long>(time.count() % 1000 * 1000000)};
    nanosleep(&span, nullptr);
}

#else

using Mutex = std::mutex;

class Thread : public std::jthread {
public:
    template <class Body>
    explicit Thread(Body &&body) : std::jthread{std::forward<Body>(body)}
    {
        check_name_of_test_that_starts_threads();
    }
};

inline void yield()
{
    std::this_thread::yield();
}

inline void sleep_for(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

#endif

/// Runs a function on a thread of its own, which can be waited for with a time limit, as with std::async.
class Background {
public:
    template <class Body>
    explicit Background(Body body) : state_{std::make_unique<State>()}
    {
        state_->thread.emplace([state = state_.get(), body = std::move(body)]() mutable {
            body();
            state->done = true;
        });
    }

    /// Whether the function has ended within the time.
    bool wait_for(std::chrono::steady_clock::duration time) const
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!state_->done && std::chrono::steady_clock::now() < end)
            yield();
        return state_->done;
    }
    void wait() { state_->thread.reset(); }

private:
    struct State {
        std::atomic<bool> done = false;
        std::optional<Thread> thread; // Goes first, and waits for the function.
    };
    std::unique_ptr<State> state_;
};

} // namespace kx::test
