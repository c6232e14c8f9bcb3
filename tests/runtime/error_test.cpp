/*
 * Pins down how errors travel: from kx_throw, through the destructors in between, to the nearest
 * level that catches them. Besides plain catching, it covers the helpers that swallow some errors
 * and pass on others, or hold one back to throw later. Messages count as behaviour as well, so
 * several tests compare the printed text, including how repeated warnings are folded. After a
 * catch, the code and message stay available from the context.
 */
#include "helpers/fixture.h"

namespace kx::test {
namespace {

using ErrorTest = ContextTest;

TEST_F(ErrorTest, RunsTheDestructorsBetweenTheThrowAndTheLevelOnly)
{
    std::string order;
    // Belongs to the scope around attempt, so it must not have run when order is checked.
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
        // The cleanup runs while "first" is on its way. Its own error ends inside attempt_cleanup
        // and must not replace the one in flight.
        const Defer cleanup{[&] { attempt_cleanup(ctx, [&] { kx_throw(ctx, KX_ERROR_GENERIC, "second"); }); }};
        kx_throw(ctx, KX_ERROR_NOT_YET, "first");
    });

    EXPECT_EQ(message, "first");
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_NOT_YET);
    // The argument is the stored message itself, so the new text must be complete before it
    // overwrites the old one.
    EXPECT_EQ(error_of([&] { kx_throw(ctx, KX_ERROR_GENERIC, "after %s", kx_caught_message(ctx)); }), "after first");
}

// Recurses inside a new level each time, until one can't be opened. That one skips its body and
// returns 0, and each caller adds 1, so the result is the number of levels that were opened.
int open_levels_until_one_fails(kx_context *ctx)
{
    // A local that is changed after setjmp has a defined value after longjmp only if it is
    // volatile.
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
    // Nothing but the refusal ends the recursion. The line after it shows that the levels are free
    // again once all have returned.
    EXPECT_EQ(open_levels_until_one_fails(ctx), 255);
    EXPECT_EQ(error_of([] {}), "");
}

TEST_F(ErrorTest, FoldsRepeatedWarningsUntilSomethingElseIsPrinted)
{
    const auto messages = messages_of([&] {
        for (int i = 0; i < 3; ++i)
            kx_warn(ctx, "odd");
        // An abort prints nothing, so it doesn't interrupt the run: the warning after it is the
        // fourth of the same kind. The last error does print, and the count has to come out before
        // it.
        error_of([&] { kx_throw(ctx, KX_ERROR_ABORT, "silent"); });
        kx_warn(ctx, "odd");
        kx_throw(ctx, KX_ERROR_GENERIC, "broken");
    });

    EXPECT_EQ(messages, "warning: odd\nwarning: ... repeated 4 times ...\nerror: broken\n");
}

TEST_F(ErrorTest, FoldsRepeatsOfAWarningHoweverItIsWritten)
{
#define KX_SIXTY_FOUR "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
    const auto messages = messages_of([&] {
        // Repeats are recognised by the finished text and not by the format: these two both read
        // "odd one", and the next three "100% odd".
        kx_warn(ctx, "odd %s", "one");
        kx_warn(ctx, "odd one");
        kx_warn(ctx, "100%% odd");
        kx_warn(ctx, "100%% odd");
        kx_warn(ctx, "%s", "100% odd");
        // Longer than a message holds: both are cut to the same text.
        kx_warn(ctx, KX_SIXTY_FOUR KX_SIXTY_FOUR KX_SIXTY_FOUR KX_SIXTY_FOUR "w");
        kx_warn(ctx, "%s", KX_SIXTY_FOUR KX_SIXTY_FOUR KX_SIXTY_FOUR KX_SIXTY_FOUR "ww");
    });
#undef KX_SIXTY_FOUR
    EXPECT_EQ(messages, "warning: odd one\nwarning: ... repeated 2 times ...\nwarning: 100% odd\nwarning: ... repeated "
                        "3 times ...\nwarning: " +
                            std::string(255, 'w') + "\nwarning: ... repeated 2 times ...\n");

    // A decoder may warn for each code of megabytes of damaged data.
    const auto repeats = messages_of([&] {
        // The warnings must be folded as they come, at little cost for each, and end as two lines.
        for (int i = 0; i < 1'000'000; ++i)
            kx_warn(ctx, "out of range code encountered in a stream of damaged data");
    });
    EXPECT_EQ(repeats, "warning: out of range code encountered in a stream of damaged data\nwarning: ... repeated "
                       "1000000 times ...\n");
}

TEST_F(ErrorTest, EndsTheProcessWhenNothingCatches)
{
    // The throw happens in a child process, so the exit with code 1 doesn't end the test run.
    EXPECT_EXIT(kx_throw(ctx, KX_ERROR_GENERIC, "lost"), testing::ExitedWithCode(1), "uncaught error: lost");
}

// Each call keeps a guard alive while it goes deeper, so the guards in existence measure the
// depth.
void recurse(kx_context *ctx, int levels)
{
    const DepthGuard guard{ctx, "things"};
    if (levels > 0)
        recurse(ctx, levels - 1);
}

TEST_F(ErrorTest, BoundsRecursion)
{
    // The limit has to strike long before ten million calls exhaust the stack. The second run
    // succeeds only if the guards gave their levels back while the error passed through.
    EXPECT_EQ(error_of([&] { recurse(ctx, 10'000'000); }), "things nested too deeply");
    EXPECT_EQ(error_of([&] { recurse(ctx, 500); }), "");
}

TEST_F(ErrorTest, ContainsBrokenInputButPassesOnWhatConcernsTheHost)
{
    struct Case {
        int code;
        bool passes_contain;
        bool passes_contain_damage;
    };
    for (const auto [code, passes_contain, passes_contain_damage] : {
             // Memory and abort errors get through both helpers. An error of the not-yet kind is
             // contained by the first and passed on by the second, and the other two stop at
             // either.
             Case{KX_ERROR_MEMORY, true, true},
             Case{KX_ERROR_ABORT, true, true},
             Case{KX_ERROR_NOT_YET, false, true},
             Case{KX_ERROR_SYNTAX, false, false},
             Case{KX_ERROR_GENERIC, false, false},
         }) {
        SCOPED_TRACE(code);
        const auto fail = [&] { kx_throw(ctx, code, "failed %d", code); };
        bool caught = false;
        // If the error passes through contain, the assignment doesn't happen and caught stays
        // false.
        const auto passed = attempt(ctx, [&] { caught = bool(contain(ctx, fail)); });
        EXPECT_EQ(bool(passed), passes_contain);
        EXPECT_EQ(caught, !passes_contain);

        // May still be true from the first half.
        caught = false;
        const auto passed_damage = attempt(ctx, [&] { caught = bool(contain_damage(ctx, fail)); });
        EXPECT_EQ(bool(passed_damage), passes_contain_damage);
        EXPECT_EQ(caught, !passes_contain_damage);
        if (passed_damage) {
            // What is passed on must keep its code and message.
            EXPECT_EQ(passed_damage.code(), code);
            EXPECT_EQ(std::string{passed_damage.message()}, "failed " + std::to_string(code));
        }
    }
    EXPECT_FALSE(contain(ctx, [] {}));
}

TEST_F(ErrorTest, WarnsOfWhatItContainsOnlyWhenSomethingFailed)
{
    const auto messages = messages_of([&] {
        static_cast<void>(contain(
            ctx, [] {}, "ignoring broken %s", "nothing"));
        // what_failed stands for the message of the contained error, which isn't known when the
        // arguments are written; it comes out as "bad token".
        const auto failure = contain(
            ctx, [&] { kx_throw(ctx, KX_ERROR_SYNTAX, "bad token"); }, "ignoring object %d (%s)", 12, what_failed);
        EXPECT_EQ(failure.code(), KX_ERROR_SYNTAX);
    });

    EXPECT_EQ(messages, "error: bad token\nwarning: ignoring object 12 (bad token)\n");
}

TEST_F(ErrorTest, HoldsTheFirstFailureThatConcernsTheHostWithItsOwnCodeAndMessage)
{
    HeldFailure held{};
    // Throws an error of the given code inside hold_failure_of, which doesn't let it out.
    const auto fail = [&](int code, const char *message) {
        hold_failure_of(ctx, held, [&] { kx_throw(ctx, code, "%s", message); });
    };
    std::string thrown;
    const auto messages = messages_of([&] {
        hold_failure_of(ctx, held, [] {});
        EXPECT_FALSE(held.code);
        // The syntax error gives way to the abort, the first that concerns the host. The memory
        // error concerns it too but comes second. The three that are not thrown in the end appear
        // as warnings, so none is lost silently.
        fail(KX_ERROR_SYNTAX, "broken");
        fail(KX_ERROR_ABORT, "stopped");
        fail(KX_ERROR_MEMORY, "out of memory");
        fail(KX_ERROR_GENERIC, "later");
        thrown = error_of([&] { throw_if_held(ctx, held); });
    });

    EXPECT_EQ(thrown, "stopped");
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_ABORT);
    EXPECT_THAT(messages, HasSubstr("warning: broken\n"));
    EXPECT_THAT(messages, HasSubstr("warning: out of memory\n"));
    EXPECT_THAT(messages, HasSubstr("warning: later\n"));
    // Throwing empties the holder, so a second call does nothing.
    EXPECT_EQ(held.code, KX_ERROR_NONE);
    EXPECT_EQ(error_of([&] { throw_if_held(ctx, held); }), "") << "it holds nothing once thrown";
}

TEST_F(ErrorTest, HoldsTheFirstOfOtherFailuresAsAGenericOne)
{
    HeldFailure held{};
    for (const char *message : {"first", "second"})
        hold_failure_of(ctx, held, [&] { kx_throw(ctx, KX_ERROR_NOT_YET, "%s", message); });

    // With no memory or abort error among them, the first failure is kept. It keeps its message
    // but changes its code, so callers don't mistake it for a request to wait for more data.
    EXPECT_EQ(error_of([&] { throw_if_held(ctx, held); }), "first");
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_GENERIC);
}

} // namespace
} // namespace kx::test
