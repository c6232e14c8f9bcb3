/*
 * Helpers for null-terminated strings: bounded copying and appending, splitting, comparison
 * without case, and conversion between UTF-8 and runes.
 */
#include "kelvo/strings.h"

#include "support/ascii.h"
#include "support/utf8.h"

#include <cstring>

size_t kx_strnlen(const char *text, size_t n)
{
    const void *nul = std::memchr(text, '\0', n);
    return nul ? static_cast<const char *>(nul) - text : n;
}

int kx_strcasecmp(const char *a, const char *b)
{
    const auto folded = [](char c) { return kx::to_lower(static_cast<signed char>(c)); };
    while (*a && folded(*a) == folded(*b)) {
        ++a;
        ++b;
    }
    return folded(*a) - folded(*b);
}

// Cuts the text in place. Adjacent delimiters give empty tokens, and the last token leaves the
// cursor null, which ends the next call.
char *kx_strsep(char **cursor, const char *delimiters)
{
    char *token = *cursor;
    if (!token)
        return nullptr;
    *cursor = std::strpbrk(token, delimiters);
    if (*cursor)
        *(*cursor)++ = '\0';
    return token;
}

// Returns the length of src, so a result of size or more means that the copy was cut.
size_t kx_strlcpy(char *dst, const char *src, size_t size)
{
    const size_t length = std::strlen(src);
    if (size != 0) {
        const size_t count = std::min(length, size - 1);
        std::memmove(dst, src, count);
        dst[count] = '\0';
    }
    return length;
}

size_t kx_strlcat(char *dst, const char *src, size_t size)
{
    // If dst has no terminator within size, used equals size and the copy below writes nothing.
    const size_t used = kx_strnlen(dst, size);
    return used + kx_strlcpy(dst + used, src, size - used);
}

int kx_chartorune(int *rune, const char *text)
{
    const kx::DecodedRune decoded = kx::decode_utf8(text);
    *rune = static_cast<int>(decoded.rune);
    return decoded.length;
}

int kx_runetochar(char *out, int rune)
{
    return kx::encode_utf8(static_cast<char32_t>(rune), out);
}

int kx_runelen(int rune)
{
    return kx::utf8_length(static_cast<char32_t>(rune));
}

// Counts runes, not bytes.
int kx_utflen(const char *text)
{
    int count = 0;
    for (; *text; text += kx::decode_utf8(text).length)
        ++count;
    return count;
}
