// Files and outside programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kx::test {

/// Names are UTF-8, as the library's are, on Windows too.
std::string read_file(std::string_view name);
void write_file(std::string_view name, std::string_view contents);
std::filesystem::path path_from_utf8(std::string_view name);
std::string utf8_from_path(const std::filesystem::path &path);

/// The path of a fixture, given relative to the tests folder.
std::string fixture_path(std::string_view name);

std::string to_hex(std::string_view bytes);
/// White space between the digits is skipped.
std::string from_hex(std::string_view digits);

struct CommandResult {
    int status;
    std::string output; // Standard output and standard error.
};

/// A new folder that is removed with all in it at the end of the scope.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder &) = delete;
    ~TempFolder();

    std::string operator/(std::string_view name) const { return utf8_from_path(path_ / path_from_utf8(name)); }

    /// Runs a shell command in the folder: for checkers such as qpdf, pngcheck and xmllint.
    CommandResult run(const std::string &command) const;
    CommandResult run_python(std::string_view script) const;

private:
    std::filesystem::path path_;
};

/// While it lives, writing a file beyond a size fails as on a full disk. Windows has no such limit: there it ends the
/// test program, and the tests that need it do not run (tests/CMakeLists.txt).
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t size);
    FileSizeLimit(const FileSizeLimit &) = delete;
    ~FileSizeLimit();

private:
#ifndef _WIN32
    rlimit old_limit_;
    void (*old_handler_)(int);
#endif
};

} // namespace kx::test
