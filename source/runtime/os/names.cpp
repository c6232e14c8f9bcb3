// File names and arguments in the forms that the operating system wants.
#include "kelvo/error.h"
#include "kelvo/memory.h"
#include "runtime/os/files.h"
#include "support/utf8.h"

#include <cwchar>

wchar_t *kx_wchar_from_utf8(const char *text)
{
    // No rune takes more units than bytes.
    auto *wide = static_cast<wchar_t *>(std::calloc(std::strlen(text) + 1, sizeof(wchar_t)));
    if (!wide)
        return nullptr;
    // The zeroed block has one unit to spare, which ends the string without a write. Where wchar_t
    // has 16 bits, a four-byte rune becomes two units, still within the space counted by bytes.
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
    // Each wide unit gets room for the longest encoding, and so does the terminator.
    auto *text = static_cast<char *>(std::calloc(std::wcslen(wide) + 1, kx::max_utf8_length));
    if (!text)
        return nullptr;
    for (char *out = text; *wide;) {
        auto rune = static_cast<char32_t>(*wide++);
        // Looking one unit ahead stays in bounds: after a high surrogate at the very end it finds
        // the terminator, which is no low surrogate.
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
    // The generated name belongs to the C library's allocator and is freed on return, so the
    // caller gets a copy made through the context.
    return kx_strdup(ctx, name.get());
}
