// Parts of a test that run in a process of their own: as another user, or with system calls that fail on purpose.
#pragma once

#include "support/function_ref.h"

#include <string>
#include <utility>
#include <vector>

namespace kx::test {

#ifdef __linux__
inline constexpr bool has_child_processes = true;
#else
inline constexpr bool has_child_processes = false;
#endif

/// What a child answered: its exit status, and a line it may have left to explain a failure.
struct ChildResult {
    int status = -1; // -1 when it did not exit by itself.
    std::string message;
};

/// Runs `body` in a forked child, which exits with what it returns. `body` may write a line through `say`. Only
/// where has_child_processes.
ChildResult run_in_child(FunctionRef<int(FunctionRef<void(std::string_view)> say)> body);

/// Whether this process may take another user's identity.
bool can_change_user();

/// From now on this process acts as that user and group, with no others, or answers false.
bool become_user(unsigned uid, unsigned gid, const std::vector<unsigned> &more_groups = {});

/// From now on the system calls with these numbers fail in this process with the errno paired with them, or answers
/// false. Others run as before.
bool refuse_system_calls(const std::vector<std::pair<long, int>> &calls);

/// Runs the current test again in a program of its own, with the shared library `preload` loaded before all others and
/// the variable KX_PRELOADED set, and answers how it ended, with its output as the message. In that run,
/// `in_preloaded_run` answers true, and the test does what needs the library. Only where has_child_processes.
ChildResult run_test_with_preload(const char *preload);
bool in_preloaded_run();

} // namespace kx::test
