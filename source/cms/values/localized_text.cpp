/*
 * Stores texts for several locales as runs in one shared pool of characters and finds the best
 * match for a requested locale. Adding goes through `add_entry`, whatever the character type.
 * Reading goes through `cmsFindLocalizedEntry`, whose view `copy_out` then narrows or copies into
 * the caller's buffer.
 */
#include "cms/values/localized_text.h"

namespace kx::cms {
namespace {

template <class Predicate>
const cmsLocalizedText::Entry *find_entry(const cmsLocalizedText &text, Predicate accepts)
{
    const auto *entry =
        std::find_if(text.entries.begin(), text.entries.end(),
                     [&](const cmsLocalizedText::Entry &candidate) { return accepts(candidate.locale); });
    return entry == text.entries.end() ? nullptr : entry;
}

template <class Char>
bool add_entry(cmsEngineContext *ctx, cmsLocalizedText &text, Locale locale, std::basic_string_view<Char> characters)
{
    if (find_entry(text, [&](Locale other) { return other == locale; }))
        return false;
    // The old size is where the new run begins. Entries keep offsets rather than pointers, so they
    // stay valid when the pool grows or is duplicated.
    const size_t offset = text.pool.size();
    if (!text.pool.extend(ctx, characters.size()))
        return false;
    std::transform(characters.begin(), characters.end(), text.pool.begin() + offset, [](Char character) {
        return static_cast<char16_t>(static_cast<std::make_signed_t<Char>>(character));
    });
    // The entry is added last, so that none can refer to characters that were never stored.
    return text.entries.push(ctx, {locale, static_cast<uint32_t>(offset), static_cast<uint32_t>(characters.size())});
}

template <class Char>
size_t copy_out(std::optional<std::u16string_view> characters, Char *buffer, size_t buffer_bytes)
{
    if (!characters)
        return 0;
    // The extra one is for the terminator: five characters need 12 bytes as `char16_t`.
    if (!buffer)
        return (characters->size() + 1) * sizeof(Char);
    // Without this test the subtraction below would wrap around for a buffer smaller than one
    // character.
    if (buffer_bytes < sizeof(Char))
        return 0;
    // The division drops an incomplete character. A 7-byte buffer of `char16_t` has room for 3
    // units, so at most 2 characters and the terminator are written, and 6 is returned.
    const std::u16string_view part = characters->substr(0, buffer_bytes / sizeof(Char) - 1);
    std::transform(part.begin(), part.end(), buffer, [](char16_t character) { return static_cast<Char>(character); });
    buffer[part.size()] = 0;
    return (part.size() + 1) * sizeof(Char);
}

} // namespace

void cmsLocalizedText::dispose(cmsEngineContext *ctx)
{
    entries.dispose(ctx);
    pool.dispose(ctx);
}

Owner<cmsLocalizedText> cmsNewLocalizedText(cmsEngineContext *ctx)
{
    return make<cmsLocalizedText>(ctx);
}

Owner<cmsLocalizedText> duplicate(cmsEngineContext *ctx, const cmsLocalizedText &text)
{
    auto copy = cmsNewLocalizedText(ctx);
    return keep_if(copy && copy->entries.append(ctx, text.entries) && copy->pool.append(ctx, text.pool), copy);
}

bool cmsAddLocalizedEntry(cmsEngineContext *ctx, cmsLocalizedText &text, Locale locale, std::u16string_view characters)
{
    return add_entry(ctx, text, locale, characters);
}

bool cmsSetLocalizedASCII(cmsEngineContext *ctx, cmsLocalizedText &text, Locale locale, std::string_view characters)
{
    return add_entry(ctx, text, locale, characters);
}

bool cmsSetLocalizedWide(cmsEngineContext *ctx, cmsLocalizedText &text, std::u16string_view characters)
{
    return add_entry(ctx, text, us_english, characters);
}

std::optional<std::u16string_view> cmsFindLocalizedEntry(const cmsLocalizedText *text, Locale locale)
{
    // The last fallback takes the front entry, so an empty list has to leave here.
    if (!text || text->entries.empty())
        return std::nullopt;
    // With entries fr-FR and en-US, a request for en-GB fails here, then finds en-US by language;
    // a request for de-DE falls through to fr-FR.
    const auto *entry = find_entry(*text, [&](Locale other) { return other == locale; });
    if (!entry)
        entry = find_entry(*text, [&](Locale other) { return other.language == locale.language; });
    if (!entry)
        entry = &text->entries.front();
    // The view points into the pool, so it must not be used after the text is changed or disposed
    // of.
    return std::u16string_view{text->pool.data() + entry->offset, entry->length};
}

size_t cmsGetLocalizedASCII(const cmsLocalizedText *text, Locale locale, char *buffer, size_t buffer_bytes)
{
    return copy_out(cmsFindLocalizedEntry(text, locale), buffer, buffer_bytes);
}

size_t cmsGetLocalizedWide(const cmsLocalizedText *text, char16_t *buffer, size_t buffer_bytes)
{
    // No locale is given, so an entry without a language wins if there is one, and otherwise the
    // first entry.
    return copy_out(cmsFindLocalizedEntry(text), buffer, buffer_bytes);
}

} // namespace kx::cms
