// Running a test body where the deepest input must still fit: on a thread with a stack of 1 MB.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>

namespace kx::test {

inline void on_a_one_megabyte_stack(std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    const auto start = [](void *argument) -> void * {
        (*static_cast<std::function<void()> *>(argument))();
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, start, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace kx::test
