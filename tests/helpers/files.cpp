#include "helpers/files.h"

#include "support/ascii.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace kx::test {

std::string read_file(const std::filesystem::path &path)
{
    std::ostringstream contents;
    contents << std::ifstream{path, std::ios::binary}.rdbuf();
    return contents.str();
}

void write_file(const std::filesystem::path &path, std::string_view contents)
{
    std::ofstream{path, std::ios::binary} << contents;
}

std::string fixture_path(std::string_view name)
{
    return (std::filesystem::path{KELVO_TESTS_DIR} / name).string();
}

std::string to_hex(std::string_view bytes)
{
    std::string digits;
    for (const unsigned char byte : bytes)
        digits += {lower_hex_digits[byte >> 4], lower_hex_digits[byte & 15]};
    return digits;
}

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

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CommandResult TempFolder::run(const std::string &command) const
{
    const int status = std::system(("cd '" + path_.string() + "' && (" + command + ") >.output 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(path_ / ".output")};
}

CommandResult TempFolder::run_python(std::string_view script) const
{
    write_file(path_ / ".script.py", script);
    return run("python3 .script.py");
}

FileSizeLimit::FileSizeLimit(size_t size)
{
    // Without a handler the signal would end the process; ignored, the write fails with EFBIG.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
}

} // namespace kx::test
