// Paths, the file names of pages, and page lists.
#include "kelvo/error.h"
#include "kelvo/format.h"
#include "kelvo/strings.h"
#include "runtime/os/files.h"
#include "support/ascii.h"
#include "support/checked.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t npos = std::string_view::npos;
// Caps the width in a pattern and sizes the buffer for the number. An int takes at most 11
// characters, so the number always fits.
constexpr int max_page_digits = 40;

// Ignores trailing slashes and runs of them: "a//b/" gives "a", "/a" gives "/" and "a" gives ".".
// The result is a view of path or of a literal.
std::string_view directory_of(std::string_view path)
{
    const size_t name_end = path.find_last_not_of('/');
    if (name_end == npos)
        return path.empty() ? "." : "/";
    const size_t slash = path.rfind('/', name_end);
    if (slash == npos)
        return ".";
    const size_t last = path.find_last_not_of('/', slash);
    return last == npos ? "/" : path.substr(0, last + 1);
}

/// Rebuilds a path over its own storage. It never gets ahead of the elements that are still to be read.
class PathBuilder {
public:
    explicit PathBuilder(char *name) : name_{name}, root_{name[0] == '/' ? 1u : 0u}, fixed_{root_}, length_{root_} {}

    // For "a/../../b", the first ".." removes "a"; the second finds nothing to remove, so it is
    // kept and becomes fixed, giving "../b". Under a root it is dropped instead: "/../a" gives
    // "/a".
    void add(std::string_view element)
    {
        if (element.empty() || element == ".")
            return;
        if (element != "..") {
            append(element);
        } else if (length_ > fixed_) {
            remove_last();
        } else if (!root_) {
            append(element);
            fixed_ = length_;
        }
    }

    void finish()
    {
        if (length_ == 0)
            name_[length_++] = '.';
        name_[length_] = '\0';
    }

private:
    void append(std::string_view element)
    {
        if (length_ > root_)
            name_[length_++] = '/';
        // The element lies in the same storage and may overlap its destination.
        std::memmove(name_ + length_, element.data(), element.size());
        length_ += element.size();
    }

    // Drops the last element with the slash before it, but stops at fixed_, which protects the
    // root and any leading "..".
    void remove_last()
    {
        do
            --length_;
        while (length_ > fixed_ && name_[length_] != '/');
    }

    char *name_;
    size_t root_;  // The length of a leading slash.
    size_t fixed_; // The length of what ".." cannot remove.
    size_t length_;
};

/// A file name pattern, split where the page number goes.
struct PagePattern {
    std::string_view before, after;
    int width;
};

// "page%03d.png" splits into "page" and ".png" with width 3. Without such a conversion after the
// first percent sign, the number goes before the extension, or at the end if there is none.
PagePattern split_page_pattern(std::string_view pattern)
{
    int width = 0;
    if (const size_t percent = pattern.find('%'); percent != npos) {
        std::string_view rest = pattern.substr(percent + 1);
        for (; !rest.empty() && kx::is_digit(rest[0]); rest.remove_prefix(1))
            width = std::min(width * 10 + (rest[0] - '0'), max_page_digits);
        if (rest.starts_with('d'))
            return {pattern.substr(0, percent), rest.substr(1), width};
    }
    const size_t dot = pattern.rfind('.');
    // A dot with a separator after it belongs to a directory: "v1.2/out" has no extension.
    const bool is_extension = dot != npos && pattern.find_first_of(kx::os::path_separators, dot) == npos;
    const size_t split = is_extension ? dot : pattern.size();
    return {pattern.substr(0, split), pattern.substr(split), width};
}

/// Clamps the number to the pages there are, and says so when it is past the last.
int read_page_number(kx_context *ctx, const char *&text, int count)
{
    long long number = count;
    if (*text == 'N') {
        ++text;
    } else {
        char *end;
        number = std::strtoll(text, &end, 10);
        if (number > count)
            kx_warn(ctx, "page %ld is past the last page, %d", static_cast<int64_t>(number), count);
        text = end;
    }
    // Zero, negative numbers and text without digits become page 1. Saturating comes first, so a
    // huge number does not wrap when it is narrowed.
    return number <= 1 ? 1 : std::min(kx::saturate<int>(number), count);
}

} // namespace

void kx_dirname(char *dst, const char *path, size_t size)
{
    if (size == 0)
        return;
    kx_strlcpy(dst, path ? path : "", size);
    // The path is already in dst, cut to its size, so the view may overlap the destination. The
    // limit matters for ".", which does not fit when size is 1.
    const std::string_view directory = directory_of(dst).substr(0, size - 1);
    std::memmove(dst, directory.data(), directory.size());
    dst[directory.size()] = '\0';
}

// Decodes in place: each step writes one byte and reads one or three, so out never overtakes in. A
// percent sign without two hex digits is copied as it is.
char *kx_urldecode(char *text)
{
    char *out = text;
    for (const char *in = text; *in; ++out) {
        if (in[0] == '%' && kx::is_hex_digit(in[1]) && kx::is_hex_digit(in[2])) {
            *out = static_cast<char>(kx::hex_value(in[1]) * 16 + kx::hex_value(in[2]));
            in += 3;
        } else {
            *out = *in++;
        }
    }
    *out = '\0';
    return text;
}

char *kx_cleanname(char *name)
{
    // An empty name may have no room for ".".
    if (!*name)
        return name;
    PathBuilder path{name};
    for (const char *rest = name; *rest;) {
        const std::string_view element{rest, std::strcspn(rest, "/")};
        rest += element.size() + (rest[element.size()] == '/');
        path.add(element);
    }
    path.finish();
    return name;
}

void kx_format_output_path(kx_context *ctx, char *path, size_t size, const char *pattern, int page)
{
    const auto [before, after, width] = split_page_pattern(pattern);
    char digits[max_page_digits + 1];
    const std::string_view number{digits, kx_snprintf(digits, sizeof digits, "%0*d", width, page)};
    // An equal length is too long as well, because of the terminator. The check precedes the
    // copying, so path is untouched on error.
    if (before.size() + number.size() + after.size() >= size)
        kx_throw(ctx, KX_ERROR_GENERIC, "path name buffer overflow");
    for (const std::string_view part : {before, number, after})
        path += part.copy(path, part.size());
    *path = '\0';
}

// Checks the characters alone, not their arrangement; an empty text passes.
int kx_is_page_range(kx_context *, const char *text)
{
    return text[std::strspn(text, "0123456789,-N")] == '\0';
}

// Reads one range and returns where the next begins, for the caller to pass back in until null.
// The pages may run backwards: "5-2" gives first 5 and last 2 if there are that many.
const char *kx_parse_page_range(kx_context *ctx, const char *text, int *first, int *last, int count)
{
    if (!text)
        return nullptr;
    const char *rest = text + (*text == ',');
    const int from = read_page_number(ctx, rest, count);
    const int to = *rest == '-' ? read_page_number(ctx, ++rest, count) : from;
    // Nothing was consumed, so the list has ended; first and last keep their values.
    if (rest == text)
        return nullptr;
    *first = from;
    *last = to;
    return rest;
}
