#include "helpers/fixture.h"

namespace kx::test {
namespace {

using ErrorTest = ContextTest;

TEST_F(ErrorTest, RunsTheDestructorsBetweenTheThrowAndTheLevelOnly)
{
    std::string order;
    const Defer outside{[&] { order += "outside "; }};
    const auto error = attempt(ctx, [&] {
        const Defer outer{[&] { order += "outer "; }};
        const Defer inner{[&] { order += "inner "; }};
        kx_throw(ctx, KX_ERROR_SYNTAX, "bad %s", "token");
    });

    EXPECT_EQ(order, "inner outer ");
    EXPECT_EQ(error.code(), KX_ERROR_SYNTAX);
    EXPECT_STREQ(error.message(), "bad token");
}

TEST_F(ErrorTest, KeepsTheErrorInFlightWhenCleanupThrows)
{
    const auto message = error_of([&] {
        const Defer cleanup{[&] { attempt_cleanup(ctx, [&] { kx_throw(ctx, KX_ERROR_GENERIC, "second"); }); }};
        kx_throw(ctx, KX_ERROR_NOT_YET, "first");
    });

    EXPECT_EQ(message, "first");
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_NOT_YET);
    EXPECT_EQ(error_of([&] { kx_throw(ctx, KX_ERROR_GENERIC, "after %s", kx_caught_message(ctx)); }), "after first");
}

int open_levels_until_one_fails(kx_context *ctx)
{
    volatile int opened = 0;
    kx_try(ctx) {
        opened = 1 + open_levels_until_one_fails(ctx);
    }
    kx_always(ctx) {
        if (opened == 0) {
            EXPECT_TRUE(attempt(ctx, [] {})) << "a level on top of the failed one fails too";
        }
    }
    kx_catch(ctx) {
        EXPECT_STREQ(kx_caught_message(ctx), "exception stack overflow!");
    }
    return opened;
}

TEST_F(ErrorTest, RefusesLevelsBeyondTheStack)
{
    EXPECT_EQ(open_levels_until_one_fails(ctx), 255);
    EXPECT_EQ(error_of([] {}), "");
}

TEST_F(ErrorTest, FoldsRepeatedWarningsUntilSomethingElseIsPrinted)
{
    const auto messages = messages_of([&] {
        for (int i = 0; i < 3; ++i)
            kx_warn(ctx, "odd");
        error_of([&] { kx_throw(ctx, KX_ERROR_ABORT, "silent"); });
        kx_warn(ctx, "odd");
        kx_throw(ctx, KX_ERROR_GENERIC, "broken");
    });

    EXPECT_EQ(messages, "warning: odd\nwarning: ... repeated 4 times ...\nerror: broken\n");
}

TEST_F(ErrorTest, EndsTheProcessWhenNothingCatches)
{
    EXPECT_EXIT(kx_throw(ctx, KX_ERROR_GENERIC, "lost"), testing::ExitedWithCode(1), "uncaught error: lost");
}

void recurse(kx_context *ctx, int levels)
{
    const DepthGuard guard{ctx, "things"};
    if (levels > 0)
        recurse(ctx, levels - 1);
}

TEST_F(ErrorTest, BoundsRecursion)
{
    EXPECT_EQ(error_of([&] { recurse(ctx, 10'000'000); }), "things nested too deeply");
    EXPECT_EQ(error_of([&] { recurse(ctx, 500); }), "");
}

} // namespace
} // namespace kx::test
