/*
 * Adds up the kernel and user time that Windows reports for the process, or elsewhere divides
 * std::clock by its tick rate; a failed query on Windows reads as 0 seconds.
 */
#include "helpers/processor_time.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace kx::test {

double processor_seconds()
{
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    // The two 32-bit halves are joined, so a high half of 1 and a low half of 0 are 4294967296
    // ticks.
    const auto ticks = [](const FILETIME &time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7; // In ticks of 100 nanoseconds.
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

} // namespace kx::test
