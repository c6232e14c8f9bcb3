// Files and outside programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace kx::test {

std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, std::string_view contents);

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

    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    /// Runs a shell command in the folder: for checkers such as qpdf, pngcheck and xmllint.
    CommandResult run(const std::string &command) const;
    CommandResult run_python(std::string_view script) const;

private:
    std::filesystem::path path_;
};

/// While it lives, writing a file beyond a size fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t size);
    FileSizeLimit(const FileSizeLimit &) = delete;
    ~FileSizeLimit();

private:
    rlimit old_limit_;
    void (*old_handler_)(int);
};

} // namespace kx::test
