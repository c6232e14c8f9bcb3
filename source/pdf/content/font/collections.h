// Adobe's character collections for Chinese, Japanese and Korean.
#pragma once

#include "kelvo/font.h"

#include <string_view>

namespace pdf {

/// The texts are arrays so that the table needs no relocation.
struct CjkCollection {
    kx_cjk_ordering ordering;
    char name[16];
    char unicode_cmap[20]; ///< From its CIDs to Unicode.

    // For writing a font that leaves it to the reader to find glyphs.
    int supplement;
    char utf16_cmaps[2][16]; ///< By writing mode.
    char sans_font[8];
    char serif_font[8];
};

/// Indexed by kx_cjk_ordering.
inline constexpr CjkCollection cjk_collections[] = {
    {KX_ADOBE_CNS1, "Adobe-CNS1", "Adobe-CNS1-UCS2", 7, {"UniCNS-UTF16-H", "UniCNS-UTF16-V"}, "Fangti", "Ming"},
    {KX_ADOBE_GB1, "Adobe-GB1", "Adobe-GB1-UCS2", 5, {"UniGB-UTF16-H", "UniGB-UTF16-V"}, "Heiti", "Song"},
    {KX_ADOBE_JAPAN1, "Adobe-Japan1", "Adobe-Japan1-UCS2", 6, {"UniJIS-UTF16-H", "UniJIS-UTF16-V"}, "Gothic", "Mincho"},
    {KX_ADOBE_KOREA1, "Adobe-Korea1", "Adobe-Korea1-UCS2", 2, {"UniKS-UTF16-H", "UniKS-UTF16-V"}, "Dotum", "Batang"},
};

/// Null for any other collection.
constexpr const CjkCollection *find_cjk_collection(std::string_view name)
{
    for (const CjkCollection &collection : cjk_collections) {
        if (name == collection.name)
            return &collection;
    }
    return nullptr;
}

} // namespace pdf
