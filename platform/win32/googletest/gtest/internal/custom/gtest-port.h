// Put before GoogleTest's own for the Windows build. GoogleTest makes its Notification over std::mutex and
// std::condition_variable, which GCC's win32 thread model lacks; this one waits on an atomic flag. GoogleTest uses it
// only to start the threads of its own tests.
#pragma once

#include <atomic>
#include <sched.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification &) = delete;

    void Notify() { notified_ = true; }
    void WaitForNotification()
    {
        while (!notified_)
            sched_yield();
    }

private:
    std::atomic<bool> notified_ = false;
};

} // namespace testing::internal
