/*
 * Gives tests UTF-8 file names on every platform, conversion between bytes and hex, and a scratch
 * folder in which outside commands run. A command's output goes to a hidden file in that folder
 * and is read back with the exit status, so each run replaces the output of the one before. The
 * folder and the limit on file sizes are undone by their destructors.
 */
#include "helpers/files.h"

#include "support/ascii.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <atomic>
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace kx::test {

// A file that cannot be opened reads as "", just like an empty one.
std::string read_file(std::string_view name)
{
    std::ostringstream contents;
    contents << std::ifstream{path_from_utf8(name), std::ios::binary}.rdbuf();
    return contents.str();
}

void write_file(std::string_view name, std::string_view contents)
{
    std::ofstream{path_from_utf8(name), std::ios::binary} << contents;
}

// std::filesystem takes narrow names in the code page of Windows, which is not UTF-8.
std::filesystem::path path_from_utf8(std::string_view name)
{
    return std::u8string_view{reinterpret_cast<const char8_t *>(name.data()), name.size()};
}

std::string utf8_from_path(const std::filesystem::path &path)
{
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

std::string fixture_path(std::string_view name)
{
    return utf8_from_path(std::filesystem::path{KELVO_TESTS_DIR} / path_from_utf8(name));
}

std::string to_hex(std::string_view bytes)
{
    std::string digits;
    // The bytes must be unsigned: a negative char would index before the digits. 0xE9 gives 14 and
    // 9, so "e9".
    for (const unsigned char byte : bytes)
        digits += {lower_hex_digits[byte >> 4], lower_hex_digits[byte & 15]};
    return digits;
}

// A high digit appends a byte and the next digit fills its lower half. "4 1f" gives 0x41 and then
// 0xF0, as an odd last digit stays in the upper half. Anything that is not a hex digit is skipped,
// not just white space.
std::string from_hex(std::string_view digits)
{
    std::string bytes;
    bool high = true;
    for (const char digit : digits) {
        if (!is_hex_digit(digit))
            continue;
        if (high)
            bytes += static_cast<char>(hex_value(digit) << 4);
        else
            bytes.back() = static_cast<char>(bytes.back() | hex_value(digit));
        high = !high;
    }
    return bytes;
}

TempFolder::~TempFolder()
{
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32

TempFolder::TempFolder()
{
    static std::atomic<unsigned> made;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("kelvo-test-" + std::to_string(_getpid()) + "-" + std::to_string(made++));
        std::error_code failed;
        // An existing folder gives false without an error, and the loop tries the next number. A
        // real error would repeat forever, so it ends the program.
        if (std::filesystem::create_directory(path_, failed))
            return;
        if (failed)
            std::abort();
    }
}

// Under Wine, which can start the build machine's own programs but does not wait for them. The command runs in the
// POSIX shell and leaves its status in a file, written last under another name.
CommandResult TempFolder::run(const std::string &command) const
{
    // The rename makes .status appear with its number already in it, so the loop below cannot read
    // it half written.
    write_file(*this / ".command", "(" + command + ") >.output 2>&1\necho $? >.status.part\nmv .status.part .status\n");
    // A status left by an earlier run would end the wait at once.
    std::filesystem::remove(path_ / ".status");
    STARTUPINFOW startup{.cb = sizeof startup};
    PROCESS_INFORMATION process;
    // CreateProcessW may write into the command line, so it needs a buffer of its own.
    std::wstring line = L"Z:\\bin\\sh .command";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, false, 0, nullptr, path_.c_str(), &startup, &process))
        return {-1, "cannot start the POSIX shell: this runs only under Wine"};
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; !std::filesystem::exists(path_ / ".status"); ++waited) {
        // 30000 waits of 10 ms make about five minutes.
        if (waited == 300 * 100)
            return {-1, "the command did not end"};
        Sleep(10);
    }
    return {std::stoi(read_file(*this / ".status")), read_file(*this / ".output")};
}

#else

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
    // mkdtemp puts the chosen name into the pattern itself and creates the folder.
    if (!mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

CommandResult TempFolder::run(const std::string &command) const
{
    // The parentheses send the output of the whole command to the file, even for "a; b", and
    // nothing runs if the folder cannot be entered.
    const int status = std::system(("cd '" + path_.string() + "' && (" + command + ") >.output 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(*this / ".output")};
}

#endif

CommandResult TempFolder::run_python(std::string_view script) const
{
    // Passing the script in a file spares it any quoting for the shell.
    write_file(*this / ".script.py", script);
    return run("python3 .script.py");
}

#ifdef _WIN32

FileSizeLimit::FileSizeLimit(size_t)
{
    std::fputs("no limit on the size of files on Windows\n", stderr);
    std::abort();
}

FileSizeLimit::~FileSizeLimit() = default;

#else

FileSizeLimit::FileSizeLimit(size_t size)
{
    // Without a handler the signal would end the process; ignored, the write fails with EFBIG.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    // Only the soft limit goes down. The hard one stays, so that the destructor may raise the soft
    // limit again without special rights.
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes back before the signal's handler, so no write can meet the lowered limit with
    // the old handler in place. Nested limits must end in reverse order.
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
}

#endif

} // namespace kx::test
