// Language tags, packed as three digits of base 27 with the first letter lowest.
#include "kelvo/text.h"
#include "support/ascii.h"

#include <cstring>

namespace {

// Letters count from 1 to 26, which leaves 0 to mean that no letter stands in a place.
constexpr int radix = 27;
constexpr int shortest_tag = 2;
constexpr int longest_tag = 3;

struct ChineseTag {
    const char *tag;
    kx_text_language language;
};

/// The first tag of each script is the one that is written out.
constexpr ChineseTag chinese_tags[] = {
    {"zh-Hant", KX_LANG_ZH_HANT}, {"zh-HK", KX_LANG_ZH_HANT},   {"zh-MO", KX_LANG_ZH_HANT}, {"zh-SG", KX_LANG_ZH_HANT},
    {"zh-TW", KX_LANG_ZH_HANT},   {"zh-Hans", KX_LANG_ZH_HANS}, {"zh-CN", KX_LANG_ZH_HANS},
};

} // namespace

kx_text_language kx_text_language_from_string(const char *tag)
{
    if (!tag)
        return KX_LANG_UNSET;
    // Whole names are compared first, since the loop below stops at the hyphen and would turn
    // "zh-Hant" into plain "zh".
    for (const ChineseTag &chinese : chinese_tags)
        if (std::strcmp(tag, chinese.tag) == 0)
            return chinese.language;

    kx_text_language language = 0;
    int length = 0;
    // Reads letters up to the first other character, so "en-GB" is stored as "en": 5 + 14 * 27 =
    // 383. A fourth letter and what follows it are ignored.
    for (int weight = 1; length < longest_tag && kx::is_letter(tag[length]); weight *= radix)
        language += weight * (kx::to_lower(tag[length++]) - 'a' + 1);
    return length < shortest_tag ? KX_LANG_UNSET : language;
}

// The buffer needs 8 bytes: "zh-Hant" with its terminating zero is the longest result.
char *kx_string_from_text_language(char *tag, kx_text_language language)
{
    if (!tag)
        return nullptr;
    for (const ChineseTag &chinese : chinese_tags)
        if (language == chinese.language)
            return std::strcpy(tag, chinese.tag);

    // 383 gives 5 for 'e', then 14 for 'n', then 0, which ends the string early.
    for (int i = 0; i < longest_tag; ++i, language /= radix) {
        const int digit = language % radix;
        tag[i] = static_cast<char>(digit > 0 ? 'a' + digit - 1 : '\0');
    }
    tag[longest_tag] = '\0';
    return tag;
}
