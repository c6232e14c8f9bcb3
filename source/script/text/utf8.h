// Script texts are UTF-8 whose characters end at U+FFFF; surrogates are ordinary characters.
#pragma once

#include "support/utf8.h"

#include <array>

constexpr int SCR_MAX_CHAR_SIZE = 3;

struct scr_decoded_char {
    char16_t character;
    int size;
};

constexpr bool scr_utf8_is_continuation(char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Reads one character of a NUL-terminated text. Each malformed byte, which includes each byte of a character above
// U+FFFF, reads as U+FFFD.
constexpr scr_decoded_char scr_utf8_decode(const char *text, int available = SCR_MAX_CHAR_SIZE)
{
    const auto [rune, size] = kx::decode_utf8(text, available);
    return {static_cast<char16_t>(rune), size};
}

// The character that ends at `position`, which must lie after `start`.
constexpr scr_decoded_char scr_utf8_decode_before(const char *start, const char *position)
{
    for (int size = 2; size <= SCR_MAX_CHAR_SIZE && size <= position - start; ++size)
        if (const scr_decoded_char decoded = scr_utf8_decode(position - size); decoded.size == size)
            return decoded;
    return scr_utf8_decode(position - 1, 1);
}

struct scr_encoded_char {
    std::array<char, kx::max_utf8_length> bytes; // NUL-terminated
    std::size_t size;

    std::string_view view() const { return {bytes.data(), size}; }
};

constexpr scr_encoded_char scr_utf8_encode(char16_t character)
{
    scr_encoded_char encoded{};
    encoded.size = kx::encode_utf8_with_surrogates(character, encoded.bytes.data());
    return encoded;
}

// Visits the characters of a text that is followed by a NUL.
template <class Visit>
void scr_for_each_char(std::string_view text, Visit visit)
{
    for (std::size_t offset = 0; offset < text.size();) {
        const auto [character, size] = scr_utf8_decode(&text[offset]);
        visit(character);
        offset += size;
    }
}

inline int scr_utf8_length(std::string_view text)
{
    int length = 0;
    scr_for_each_char(text, [&](char16_t) { ++length; });
    return length;
}
