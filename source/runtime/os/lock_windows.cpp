/*
 * Forwards each operation to the system's slim reader-writer lock, stored in the class's single
 * pointer.
 */
#include "runtime/os/lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kx::os {

// The casts below treat that pointer as an SRWLOCK, so the sizes must agree.
static_assert(sizeof(SRWLOCK) == sizeof(Lock));

void Lock::lock()
{
    AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK *>(&state_));
}

void Lock::unlock()
{
    ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK *>(&state_));
}

void Lock::lock_shared()
{
    AcquireSRWLockShared(reinterpret_cast<SRWLOCK *>(&state_));
}

void Lock::unlock_shared()
{
    ReleaseSRWLockShared(reinterpret_cast<SRWLOCK *>(&state_));
}

} // namespace kx::os
