/*
 * Runs parts of a test in forked processes on Linux and collects what they say through a pipe.
 * Both ways of starting a child end in the same function, which reads the pipe to its end and then
 * fetches the exit status. Changing the user or refusing system calls lasts for the rest of the
 * calling process, so such calls belong in the body given to a child. On other systems each of
 * these functions reports failure at once.
 */
#include "helpers/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#ifdef __linux__
#include <cstddef>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

namespace kx::test {

#ifdef __linux__

namespace {

/// What a child that writes into the pipe says, once it has ended.
ChildResult gather(pid_t child, const int pipe_ends[2])
{
    // While the parent keeps its own writing end open, the loop below would never see the end of
    // the pipe.
    close(pipe_ends[1]);
    ChildResult result;
    char piece[256];
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never end.
    for (ssize_t got; (got = read(pipe_ends[0], piece, sizeof piece)) > 0;)
        result.message.append(piece, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    // A failed fork also comes here, with child = -1; by then the pipe is closed and nothing
    // leaks.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return {-1, "cannot start a child process"};
    // A child ended by a signal keeps the default status of -1, along with what it wrote.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace

ChildResult run_in_child(FunctionRef<int(FunctionRef<void(std::string_view)> say)> body)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, "cannot make a pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // Only the low eight bits of the status reach the parent, so a body that returns 256 looks
        // like 0. Status 126 means that the pipe could not be written.
        const int status = body([&](std::string_view line) {
            if (write(pipe_ends[1], line.data(), line.size()) < 0)
                _exit(126);
        });
        // Neither the test framework's nor the sanitizers' handlers at exit belong to the child.
        _exit(status);
    }
    return gather(child, pipe_ends);
}

bool can_change_user()
{
    return geteuid() == 0;
}

bool become_user(unsigned uid, unsigned gid, const std::vector<unsigned> &more_groups)
{
    // The groups must change before the user, since a process that has given up root may no longer
    // set them. Setting the real, effective and saved ids together leaves no way back. If a later
    // step fails, the earlier ones stay in force.
    const std::vector<gid_t> groups(more_groups.begin(), more_groups.end());
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

bool refuse_system_calls(const std::vector<std::pair<long, int>> &calls)
{
    std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const auto &[number, error] : calls) {
        // On a match the next statement returns the error; otherwise it is skipped and the next
        // number is compared. One pair thus makes a program of four statements: load, compare,
        // refuse, allow.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without root's rights, the kernel accepts a filter only after the first call. A filter
    // cannot be removed again.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

ChildResult run_test_with_preload(const char *preload)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // Narrows the new run to the current test, which then finds KX_PRELOADED set and takes its
    // other branch.
    const std::string filter = std::string{"--gtest_filter="} + test->test_suite_name() + "." + test->name();
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, "cannot make a pipe"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        setenv("LD_PRELOAD", preload, 1);
        setenv("KX_PRELOADED", "1", 1);
        // The address sanitizer wants its runtime first; the preloaded library uses nothing of it.
        const char *options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string{options ? options : ""} + ":verify_asan_link_order=0").c_str(), 1);
        // This returns only if the program could not be started, hence the status 127 after it.
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return gather(child, pipe_ends);
}

#else

ChildResult run_test_with_preload(const char *)
{
    return {-1, "no child processes here"};
}

ChildResult run_in_child(FunctionRef<int(FunctionRef<void(std::string_view)>)>)
{
    return {-1, "no child processes here"};
}

bool can_change_user()
{
    return false;
}

bool become_user(unsigned, unsigned, const std::vector<unsigned> &)
{
    return false;
}

bool refuse_system_calls(const std::vector<std::pair<long, int>> &)
{
    return false;
}

#endif

bool in_preloaded_run()
{
    return std::getenv("KX_PRELOADED") != nullptr;
}

} // namespace kx::test
