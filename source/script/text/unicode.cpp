#include "script/text/unicode.h"

#include <algorithm>

namespace {

// Each character from first to last maps to itself plus delta, modulo 2^16.
struct CharacterRange {
    char16_t first, last, delta;
};

#include "generated/script_unicode_tables.inc"

const CharacterRange *scr_unicode_lookup(std::span<const CharacterRange> table, char16_t c)
{
    const auto row = std::lower_bound(table.begin(), table.end(), c,
                                      [](const CharacterRange &range, char16_t key) { return range.last < key; });
    return row != table.end() && row->first <= c ? &*row : nullptr;
}

char16_t map_through(std::span<const CharacterRange> table, char16_t c)
{
    const CharacterRange *row = scr_unicode_lookup(table, c);
    return row ? static_cast<char16_t>(c + row->delta) : c;
}

} // namespace

char16_t scr_char_to_upper(char16_t c)
{
    return c < 0x80 ? static_cast<char16_t>(kx::to_upper(c)) : map_through(scr_toupper_ranges, c);
}

char16_t scr_char_to_lower(char16_t c)
{
    return c < 0x80 ? static_cast<char16_t>(kx::to_lower(c)) : map_through(scr_tolower_ranges, c);
}

bool scr_char_is_lower(char16_t c)
{
    return scr_char_to_upper(c) != c;
}

bool scr_char_is_upper(char16_t c)
{
    return scr_char_to_lower(c) != c;
}

bool scr_char_is_alpha(char16_t c)
{
    if (c < 0x80)
        return kx::is_letter(c);
    return scr_unicode_lookup(scr_alpha_ranges, c) || scr_char_is_upper(c) || scr_char_is_lower(c);
}

std::span<const char16_t> scr_lower_case_variants()
{
    return lower_case_variants;
}
