// The fixture of nearly every test.
#pragma once

#include "helpers/host.h"
#include "runtime/error.h"
#include "runtime/refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace kx::test {

using testing::ElementsAre, testing::HasSubstr, testing::IsEmpty, testing::Not;

/// Gives each test a context with checking locks, and fails the test if it leaks.
class ContextTest : public testing::Test {
protected:
    explicit ContextTest(size_t max_store = KX_STORE_UNLIMITED);
    ~ContextTest() override;

    /// Takes over a reference.
    template <class T>
    Ref<T> own(T *object)
    {
        return {ctx, object};
    }

    Ref<kx_buffer> buffer_of(std::string_view contents);

    /// What `write` puts out to an output over a buffer.
    std::string output_of(FunctionRef<void(kx_output *)> write);

    /// The message of the error that `body` throws, or "" if it throws none. kx_caught(ctx) has the code.
    std::string error_of(FunctionRef<void()> body);

    /// What `body` prints to standard error: its warnings, and errors that were caught.
    std::string messages_of(FunctionRef<void()> body);

    /// The bytes of glyphs that the glyph cache holds, as kx_dump_glyph_cache_stats tells them.
    size_t glyph_cache_size();

    /// Runs `body` again and again, with memory running out one allocation later each time, until it has enough.
    /// It may throw or recover, but must leave no lock held and, by the end of the test, nothing allocated.
    void fail_each_allocation(FunctionRef<void()> body);

    Allocator allocator;
    Locks locks;
    kx_context *ctx;
};

} // namespace kx::test
