// The character classes of PDF syntax (ISO 32000-1, 7.2.2). Each accepts EOF, which belongs to none.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pdf {

enum class CharacterClass : uint8_t { regular, white, delimiter };

inline constexpr auto character_classes = [] {
    std::array<CharacterClass, 256> classes{};
    for (const char c : {'\0', '\t', '\n', '\f', '\r', ' '})
        classes[c] = CharacterClass::white;
    for (const char c : std::string_view{"%()/<>[]{}"})
        classes[c] = CharacterClass::delimiter;
    return classes;
}();

constexpr bool is_in_class(int c, CharacterClass wanted)
{
    return c >= 0 && character_classes[c] == wanted;
}

constexpr bool is_printable(int c)
{
    return c >= ' ' && c <= '~';
}

/// The bytes that a literal string writes as a backslash and one character, and those characters.
inline constexpr std::string_view escaped_bytes = "\n\r\t\b\f()\\";
inline constexpr std::string_view escape_letters = "nrtbf()\\";

/// The byte that a backslash and `letter` stand for.
constexpr int unescape(int letter)
{
    const size_t index = escape_letters.find(static_cast<char>(letter));
    return index == escape_letters.npos ? letter : escaped_bytes[index];
}

/// The character that stands for a byte after a backslash, or 0 when it has none.
constexpr char escape_letter(int byte)
{
    const size_t index = escaped_bytes.find(static_cast<char>(byte));
    return index == escaped_bytes.npos ? '\0' : escape_letters[index];
}

} // namespace pdf

constexpr bool pdf_is_white_byte(int c)
{
    return pdf::is_in_class(c, pdf::CharacterClass::white);
}

constexpr bool pdf_is_delimiter(int c)
{
    return pdf::is_in_class(c, pdf::CharacterClass::delimiter);
}

/// Whether a byte continues a name, number or word.
constexpr bool pdf_is_regular_byte(int c)
{
    return pdf::is_in_class(c, pdf::CharacterClass::regular);
}
