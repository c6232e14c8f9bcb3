/*
 * Tests work that an owner cuts into pieces and shares with threads waiting in help. Helpers block
 * there until work is shared or finish is called, and share returns only when all pieces are done.
 * Atomic counters record who did what, since pieces run on several threads at once.
 */
#include "helpers/threads.h"
#include "support/work_share.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

namespace kx::test {
namespace {

constexpr size_t piece_count = 64;

struct Tally {
    std::array<std::atomic<int>, piece_count> times_done{};
    std::atomic<int> by_helpers{0};
};

TEST(WorkShareTest, WaitingThreadsDoPiecesOfTheSharedWorkOnceEachAndTheOwnerReturnsWhenAllAreDone)
{
    WorkShare share;
    share.start();
    std::atomic<int> arrived{0}, left{0};
    // Each thread has its own copy, which a helper sets before it asks for work; in the owner it
    // stays false.
    thread_local bool is_helper = false;
    Tally tally;
    std::atomic<bool> owner_awaits_help{true};
    // Bounds the owner's wait, so that a share that never wakes its helpers fails the test and
    // does not hang it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    const auto piece = [&](size_t i) {
        sleep_for(std::chrono::milliseconds{1});
        ++tally.times_done[i];
        if (is_helper) {
            ++tally.by_helpers;
            return;
        }
        // However late the helpers are woken, the owner is still at its pieces when they come: a helper that finds
        // none left would only show that the owner was quicker.
        while (owner_awaits_help && tally.by_helpers == 0 && std::chrono::steady_clock::now() < give_up)
            yield();
    };
    {
        std::vector<Thread> helpers;
        for (int i = 0; i < 3; ++i)
            helpers.emplace_back([&] {
                is_helper = true;
                ++arrived;
                share.help();
                ++left;
            });
        while (arrived < 3)
            yield();
        // A helper counts itself as arrived just before it calls help, so this gives it time to
        // get inside and, if help wrongly returned at once, to be seen leaving.
        sleep_for(std::chrono::milliseconds{20});
        EXPECT_EQ(left, 0) << "helpers wait until there is work";

        share.share(piece_count, piece);
        for (const auto &times : tally.times_done)
            EXPECT_EQ(times, 1);
        EXPECT_GT(tally.by_helpers, 0);

        // Later work is the owner's alone.
        owner_awaits_help = false;
        // Stable by now, as share has returned with every piece done.
        const int by_helpers = tally.by_helpers;
        share.share(piece_count, piece);
        EXPECT_EQ(tally.by_helpers, by_helpers);
        for (const auto &times : tally.times_done)
            EXPECT_EQ(times, 2);
        // Must come before the block ends and takes the thread objects with it, as helpers still
        // in help are let go only by this.
        share.finish();
    }
    EXPECT_EQ(left, 3);
}

TEST(WorkShareTest, FinishingWithoutSharingLetsTheWaitingThreadsGo)
{
    WorkShare share;
    share.start();
    std::atomic<bool> left{false};
    Thread helper{[&] {
        share.help();
        left = true;
    }};
    sleep_for(std::chrono::milliseconds{10});
    EXPECT_FALSE(left);
    share.finish();
    helper.join();
    EXPECT_TRUE(left);

    // A plain int will do: after finish the owner does the pieces itself, with no helper left.
    int done = 0;
    share.share(3, [&](size_t) { ++done; });
    EXPECT_EQ(done, 3);
}

} // namespace
} // namespace kx::test
