/*
 * Checks that in debug builds a thread ends the process when it takes locks against the order of
 * their levels, with a message naming the lock taken and the one held. Chains in the right order
 * must pass, and so must a call to the host while nothing is held. Where NDEBUG is defined the
 * test is skipped.
 */
#include "support/lock_order.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kx::test {
namespace {

#ifndef NDEBUG
/// Takes a lock of each level in turn, then lets them go.
void nest(std::initializer_list<LockLevel> levels)
{
    for (const LockLevel level : levels)
        taking_lock(level);
    // Let go in the order they were taken, not in reverse, so the bookkeeping must not assume a
    // stack.
    for (const LockLevel level : levels)
        letting_go_of_lock(level);
}
#endif

TEST(LockOrderTest, DebugBuildsStopAThreadThatTakesLocksOutOfOrderOrOneLevelTwice)
{
#ifdef NDEBUG
    GTEST_SKIP() << "only debug builds check the order";
#else
    using enum LockLevel;
    // A chain may leave levels out, as long as each one comes later in the order than those held.
    nest({glyph_cache, library, memory});
    nest({library, faces_in_use});
    nest({faces_in_use, face, outline_slots, memory});
    nest({face, memory});

    struct Broken {
        std::initializer_list<LockLevel> levels;
        const char *message;
    };
    // A death test runs its statement in a child process, so the levels still held there do not
    // reach the next case.
    for (const auto &[levels, message] : std::initializer_list<Broken>{
             {{face, face}, "a font's FaceLock taken while a font's FaceLock is held"},
             {{faces_in_use, face, faces_in_use}, "faces_in_use taken while faces_in_use is held"},
             {{face, library}, "KX_LOCK_LIBRARY taken while a font's FaceLock is held"},
             {{memory, glyph_cache}, "KX_LOCK_GLYPH_CACHE taken while KX_LOCK_MEMORY is held"},
         })
        EXPECT_DEATH(nest(levels), message);

    taking_lock(outline_slots);
    EXPECT_DEATH(holding_no_lock(), "a call out to the host while an outline cache's lock is held");
    letting_go_of_lock(outline_slots);
    holding_no_lock();
#endif
}

} // namespace
} // namespace kx::test
