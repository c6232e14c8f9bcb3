#include "pdf/content/font/encodings.h"

#include "support/utf8.h"

#include <algorithm>
#include <compare>
#include <cstdlib>

namespace {

struct CodedCharacter {
    uint16_t unicode;
    uint8_t code;
};

} // namespace

// glyph_list is sorted by name; glyph_synonyms and the *_codes of the code pages' upper halves by character.
#include "generated/encoding_tables.inc"

namespace {

constexpr size_t max_name_length = 63;

const pdf::GlyphNameTable *find_encoding(std::string_view name)
{
    if (name == "StandardEncoding")
        return &pdf_standard_glyph_names;
    if (name == "MacRomanEncoding")
        return &pdf_macroman_glyph_names;
    if (name == "MacExpertEncoding")
        return &pdf_macexpert_glyph_names;
    return name == "WinAnsiEncoding" ? &pdf_winansi_glyph_names : nullptr;
}

long read_number(std::string_view digits, int base)
{
    char terminated[max_name_length + 1]{};
    digits.copy(terminated, max_name_length);
    return std::strtol(terminated, nullptr, base);
}

/// The number that a name such as uni20AC spells out, or 0.
long number_in(std::string_view name)
{
    if (name.starts_with("uni"))
        return read_number(name.substr(3), 16);
    if (name.starts_with('u'))
        return read_number(name.substr(1), 16);
    return name.starts_with('a') && name.size() >= 3 ? read_number(name.substr(1), 10) : 0;
}

/// Orders a name of the list as std::string_view would, without measuring it first: most names of a search differ
/// from the one wanted at the first few letters.
std::strong_ordering compare_name(const char *name, std::string_view wanted)
{
    for (const char letter : wanted) {
        if (*name != letter)
            return static_cast<unsigned char>(*name) <=> static_cast<unsigned char>(letter);
        ++name;
    }
    return *name == '\0' ? std::strong_ordering::equal : std::strong_ordering::greater;
}

/// The character of a name of `list`, which is sorted by name; 0 for a name it does not hold.
int find_in(std::span<const pdf::NamedCharacter> list, std::string_view name)
{
    const auto entry = std::lower_bound(list.begin(), list.end(), name,
                                        [](const pdf::NamedCharacter &listed, std::string_view wanted) {
                                            return std::is_lt(compare_name(listed.name.text(), wanted));
                                        });
    return entry != list.end() && std::is_eq(compare_name(entry->name.text(), name)) ? entry->unicode : 0;
}

int code_in(std::span<const CodedCharacter> upper_half, int unicode)
{
    constexpr int ascii_end = 128;
    if (unicode < ascii_end)
        return unicode;
    const auto found = std::ranges::lower_bound(upper_half, unicode, {}, &CodedCharacter::unicode);
    return found != upper_half.end() && found->unicode == unicode ? found->code : -1;
}

} // namespace

const char *pdf::GlyphName::text() const
{
    return offset != 0 ? glyph_name_text + offset : nullptr;
}

void pdf_load_encoding(const char *names[256], const char *encoding)
{
    if (const pdf::GlyphNameTable *table = find_encoding(encoding))
        std::ranges::transform(*table, names, &pdf::GlyphName::text);
}

int pdf_lookup_agl(const char *name)
{
    std::string_view stem = std::string_view{name}.substr(0, max_name_length);
    stem = stem.substr(0, stem.find_first_of("._"));

    // The dingbats' names (a1 to a191) are no part of the general list, but they are as fixed: the font's own
    // encoding and every form's check boxes use them.
    const std::span<const pdf::NamedCharacter> lists[] = {glyph_list, dingbats_list};
    for (const std::span<const pdf::NamedCharacter> list : lists) {
        if (const int unicode = find_in(list, stem))
            return unicode;
    }
    return pdf::character_spelled(number_in(stem));
}

std::span<const pdf::NamedCharacter> pdf_agl_names_for_unicode(int unicode)
{
    const auto unicode_of = [](const pdf::NamedCharacter &entry) { return int{entry.unicode}; };
    return {std::ranges::lower_bound(glyph_synonyms, unicode, {}, unicode_of),
            std::ranges::upper_bound(glyph_synonyms, unicode, {}, unicode_of)};
}

int pdf_winansi_from_unicode(int unicode)
{
    return code_in(winansi_codes, unicode);
}

int pdf_greek_from_unicode(int unicode)
{
    return code_in(greek_codes, unicode);
}

int pdf_cyrillic_from_unicode(int unicode)
{
    return code_in(cyrillic_codes, unicode);
}
