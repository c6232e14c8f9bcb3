// UTF-8 coding, and the surrogate pairs of UTF-16.
#pragma once

#include <cstddef>
#include <string_view>

namespace kx {

inline constexpr char32_t replacement_rune = 0xFFFD;
inline constexpr char32_t max_rune = 0x10FFFF;
inline constexpr int max_utf8_length = 4;

struct DecodedRune {
    char32_t rune;
    int length;
};

/// Decodes the rune at text, reading at most `available` bytes (at least 1) and nothing after a NUL. A malformed byte
/// gives the replacement rune with length 1. Surrogates and values up to U+1FFFFF are accepted; overlong forms are not.
constexpr DecodedRune decode_utf8(const char *text, size_t available = max_utf8_length)
{
    constexpr DecodedRune malformed{replacement_rune, 1};
    constexpr char32_t smallest_of_length[] = {0, 0, 0x80, 0x800, 0x10000};

    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1};
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0xC0 || lead >= 0xF8 || static_cast<size_t>(length) > available)
        return malformed;

    char32_t rune = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return malformed;
        rune = rune << 6 | (text[i] & 0x3F);
    }
    return rune < smallest_of_length[length] ? malformed : DecodedRune{rune, length};
}

/// The text must not be empty.
constexpr DecodedRune decode_utf8(std::string_view text)
{
    return decode_utf8(text.data(), text.size());
}

constexpr int utf8_length(char32_t rune)
{
    if (rune < 0x800)
        return rune < 0x80 ? 1 : 2;
    return rune < 0x10000 || rune > max_rune ? 3 : 4;
}

constexpr bool is_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

/// As encode_utf8, but a surrogate is written in the three bytes of its value, as texts whose characters are UTF-16
/// units need. What it writes for a surrogate is no UTF-8, so it must not leave the library.
constexpr int encode_utf8_with_surrogates(char32_t rune, char *out)
{
    constexpr unsigned char lead_of_length[] = {0, 0x00, 0xC0, 0xE0, 0xF0};

    if (rune > max_rune)
        rune = replacement_rune;
    const int length = utf8_length(rune);
    for (int i = length - 1; i > 0; --i, rune >>= 6)
        out[i] = static_cast<char>(0x80 | (rune & 0x3F));
    out[0] = static_cast<char>(lead_of_length[length] | rune);
    return length;
}

/// Writes up to max_utf8_length bytes and returns their count. A value above max_rune, and a surrogate, which UTF-8
/// has no form for, become the replacement rune.
constexpr int encode_utf8(char32_t rune, char *out)
{
    return encode_utf8_with_surrogates(is_surrogate(rune) ? replacement_rune : rune, out);
}

constexpr bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr char32_t combine_surrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// Writes one or two 16-bit units and returns their count. A value above max_rune becomes the replacement rune.
template <class Unit>
constexpr int encode_utf16(char32_t rune, Unit *out)
{
    if (rune < 0x10000 || rune > max_rune) {
        out[0] = static_cast<Unit>(rune > max_rune ? replacement_rune : rune);
        return 1;
    }
    out[0] = static_cast<Unit>(0xD800 + ((rune - 0x10000) >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (rune & 0x3FF));
    return 2;
}

} // namespace kx
