// File names and arguments in the forms that the operating system wants.
#include "kelvo/error.h"
#include "kelvo/memory.h"
#include "runtime/os/files.h"
#include "support/utf8.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cwchar>

wchar_t *kx_wchar_from_utf8(const char *text)
{
    // No rune takes more units than bytes.
    auto *wide = static_cast<wchar_t *>(std::calloc(std::strlen(text) + 1, sizeof(wchar_t)));
    if (!wide)
        return nullptr;
    for (wchar_t *out = wide; *text;) {
        const auto [rune, length] = kx::decode_utf8(text);
        text += length;
        if constexpr (sizeof(wchar_t) == sizeof(char16_t))
            out += kx::encode_utf16(rune, out);
        else
            *out++ = static_cast<wchar_t>(rune);
    }
    return wide;
}

char *kx_utf8_from_wchar(const wchar_t *wide)
{
    auto *text = static_cast<char *>(std::calloc(std::wcslen(wide) + 1, kx::max_utf8_length));
    if (!text)
        return nullptr;
    for (char *out = text; *wide;) {
        auto rune = static_cast<char32_t>(*wide++);
        if (kx::is_high_surrogate(rune) && kx::is_low_surrogate(static_cast<char32_t>(*wide)))
            rune = kx::combine_surrogates(rune, static_cast<char32_t>(*wide++));
        out += kx::encode_utf8(rune, out);
    }
    return text;
}

void kx_free_argv(int count, char **argv)
{
    for (int i = 0; i < count; ++i)
        std::free(argv[i]);
    std::free(argv);
}

char *kx_tempfilename(kx_context *ctx)
{
    const auto name = kx::os::temporary_name();
    if (!name)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot generate temporary file name");
    return kx_strdup(ctx, name.get());
}

namespace {

/// Writes into `sibling` the name of a file beside `name`, and answers where the random characters of its suffix go.
char *name_sibling(const char *name, char *sibling)
{
    // The dot hides the file from listings while it is being written, and the suffix tells whose it is.
    const std::string_view path{name};
    const size_t folder_length = path.find_last_of(kx::os::path_separators) + 1;
    char *at = std::copy_n(name, folder_length, sibling);
    at = std::copy(kx::os::sibling_prefix.begin(), kx::os::sibling_prefix.end(), at);
    at = std::copy(path.begin() + static_cast<ptrdiff_t>(folder_length), path.end(), at);
    at = std::copy(kx::os::sibling_suffix.begin(), kx::os::sibling_suffix.end(), at);
    *at = '\0';
    return at - 6;
}

} // namespace

FILE *kx::os::create_beside(const char *name, char *sibling)
{
    // Names differ between calls of this process by the counter, and between processes most likely by the time and
    // the address of the stack; a name that is taken all the same is skipped.
    constexpr int tries = 100;
    constinit static std::atomic<uint32_t> calls{0};
    const int stack_mark = 0;
    uint64_t state = uint64_t{calls.fetch_add(1)} << 32 ^ static_cast<uint64_t>(std::time(nullptr)) ^
                     static_cast<uint64_t>(std::clock()) << 16 ^ reinterpret_cast<uintptr_t>(&stack_mark);

    char *random = name_sibling(name, sibling);
    for (int i = 0; i < tries; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        uint64_t bits = state >> 16;
        for (char *digit = random; *digit; ++digit, bits /= 36)
            *digit = "0123456789abcdefghijklmnopqrstuvwxyz"[bits % 36];
        if (FILE *file = create_new(sibling, name))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
