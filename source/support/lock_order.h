// The order in which a thread may take the host's locks and the fonts' locks, which debug builds check as each is
// taken. docs/architecture.md ("Threads") has the table of every lock that the library takes and where each stands.
#pragma once

#include <array>

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace kx {

/// From the outermost to the innermost. A thread takes a lock only while it holds none at the same level or further
/// in: so no two threads wait for each other, and no thread holds two locks of one level, which also keeps it from
/// taking one lock twice, shared or not.
enum class LockLevel : unsigned {
    glyph_cache,   ///< KX_LOCK_GLYPH_CACHE
    library,       ///< KX_LOCK_LIBRARY
    faces_in_use,  ///< kx::faces_in_use
    face,          ///< A font's face_lock, through a kx::FaceLock.
    outline_slots, ///< A lock of a font's kx::OutlineCache.
    memory,        ///< KX_LOCK_MEMORY
};

#ifdef NDEBUG

inline void taking_lock(LockLevel) {}
inline void letting_go_of_lock(LockLevel) {}
inline void holding_no_lock() {}

#else

/// The levels of the locks that this thread holds, one bit each.
inline thread_local unsigned held_lock_levels = 0;

constexpr unsigned bit_of(LockLevel level)
{
    return 1u << static_cast<unsigned>(level);
}

/// The name of the outermost of the levels.
inline const char *name_of_first(unsigned levels)
{
    constexpr std::array names{"KX_LOCK_GLYPH_CACHE", "KX_LOCK_LIBRARY",         "faces_in_use",
                               "a font's FaceLock",   "an outline cache's lock", "KX_LOCK_MEMORY"};
    return names[static_cast<size_t>(__builtin_ctz(levels))];
}

/// Stops the process where the rule is broken, with the two locks named.
[[noreturn]] inline void broke_lock_order(LockLevel taken, unsigned held)
{
    std::fprintf(stderr, "lock order broken: %s taken while %s is held\n", name_of_first(bit_of(taken)),
                 name_of_first(held));
    std::abort();
}

inline void taking_lock(LockLevel level)
{
    const unsigned inward = ~(bit_of(level) - 1);
    if (const unsigned held = held_lock_levels & inward)
        broke_lock_order(level, held);
    held_lock_levels |= bit_of(level);
}

inline void letting_go_of_lock(LockLevel level)
{
    held_lock_levels &= ~bit_of(level);
}

/// Stops the process when this thread holds any of these locks: before a call into code of the host's that may take
/// locks of its own, or wait for a thread that waits for one of these.
inline void holding_no_lock()
{
    if (held_lock_levels != 0) {
        std::fprintf(stderr, "a call out to the host while %s is held\n", name_of_first(held_lock_levels));
        std::abort();
    }
}

#endif

} // namespace kx
