// Checking that text is well-formed UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kx::test {

/// The code points of well-formed UTF-8, decoded by the rules of RFC 3629 (no surrogates, no overlong forms, nothing
/// above U+10FFFF); nothing for anything else.
inline std::optional<std::u32string> decode_strictly(std::string_view bytes)
{
    std::u32string runes;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        if (length == 0 || i + length > bytes.size())
            return std::nullopt;
        char32_t rune = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            rune = rune << 6 | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (rune < smallest[length] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
            return std::nullopt;
        runes += rune;
        i += length;
    }
    return runes;
}

} // namespace kx::test
