/*
 * Sets up a context over the counting allocator and the checking locks, and verifies both when the
 * test ends. The helpers run a test's code and turn its effects into values: bytes put out, the
 * message of an error, or text on standard error. The trial of failing allocations nests two of
 * these helpers and repeats the body with a growing allowance.
 */
#include "helpers/fixture.h"

#include "kelvo/glyph.h"
#include "kelvo/output.h"
#include "kelvo/store.h"
#include "runtime/buffer.h"
#include "support/bytes.h"

#include <cstdio>

namespace kx::test {

ContextTest::ContextTest(size_t max_store) : ctx{kx_new_context(allocator.record(), locks.record(), max_store)} {}

ContextTest::~ContextTest()
{
    // The members of a derived test are gone by now, so after the context is dropped, any block
    // still alive is a leak.
    EXPECT_FALSE(Locks::any_held_by_this_thread());
    kx_drop_context(ctx);
    EXPECT_EQ(allocator.live_blocks(), 0u) << "memory leaked";
}

Ref<kx_buffer> ContextTest::buffer_of(std::string_view contents)
{
    return own(kx_new_buffer_with_copy(ctx, as_bytes(contents).data(), contents.size()));
}

std::string ContextTest::output_of(FunctionRef<void(kx_output *)> write)
{
    const auto buffer = own(kx_new_buffer(ctx, 0));
    // The output is a temporary that ends with this statement, before the buffer is read.
    write(own(kx_new_output_with_buffer(ctx, buffer.get())).get());
    return std::string{text_of(buffer.get())};
}

std::string ContextTest::error_of(FunctionRef<void()> body)
{
    const auto error = attempt(ctx, body);
    return error ? error.message() : "";
}

std::string ContextTest::messages_of(FunctionRef<void()> body)
{
    // Warnings still pending from earlier must go out before the capture starts, and those of the
    // body before it stops.
    kx_flush_warnings(ctx);
    testing::internal::CaptureStderr();
    static_cast<void>(attempt(ctx, body));
    kx_flush_warnings(ctx);
    return testing::internal::GetCapturedStderr();
}

size_t ContextTest::glyph_cache_size()
{
    const auto text = own(kx_new_buffer(ctx, 0));
    kx_set_stderr(ctx, kx_new_output_with_buffer(ctx, text.get()));
    kx_dump_glyph_cache_stats(ctx);
    kx_set_stderr(ctx, nullptr);

    // Stays SIZE_MAX if the text does not match, which cannot pass for a real size.
    size_t size = SIZE_MAX;
    std::sscanf(kx_string_from_buffer(ctx, text.get()), "Glyph Cache Size: %zu\n", &size);
    return size;
}

void ContextTest::fail_each_allocation(FunctionRef<void()> body)
{
    // A body that needs three allocations runs out with 0, 1 and 2 granted, and the fourth round
    // ends the loop.
    for (size_t granted = 0;; ++granted) {
        std::string error;
        int code = KX_ERROR_NONE;
        allocator.fail_after(granted);
        messages_of([&] {
            error = error_of(body);
            code = kx_caught(ctx);
        });
        const bool ran_out = allocator.stop_failing();
        ASSERT_FALSE(Locks::any_held_by_this_thread()) << "after " << granted << " allocations";
        // Running out without an error is accepted, since the body may have recovered.
        if (ran_out && !error.empty()) {
            EXPECT_EQ(code, KX_ERROR_MEMORY) << "after " << granted << " allocations: " << error;
        }
        // Empties the store so that objects kept from this round cannot spare the next one
        // allocations.
        kx_empty_store(ctx);
        if (!ran_out) {
            EXPECT_EQ(error, "");
            return;
        }
    }
}

} // namespace kx::test
