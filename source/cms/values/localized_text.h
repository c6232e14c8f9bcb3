// Text in several languages, which is how the engine holds every text of a profile.
#pragma once

#include <optional>
#include <string_view>

#include "cms/core/memory.h"

namespace kx::cms {

inline constexpr uint16_t CMS_NO_LANGUAGE = 0;

/// A language and a country, each as two letters with the first in the high byte.
struct Locale {
    uint16_t language = CMS_NO_LANGUAGE;
    uint16_t country = CMS_NO_LANGUAGE;

    static constexpr Locale of(const char (&language)[3], const char (&country)[3])
    {
        return {static_cast<uint16_t>(language[0] << 8 | language[1]),
                static_cast<uint16_t>(country[0] << 8 | country[1])};
    }

    bool operator==(const Locale &) const = default;
};

inline constexpr Locale us_english = Locale::of("en", "US");

struct cmsLocalizedText {
    /// A run of characters in the pool.
    struct Entry {
        Locale locale;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    Array<Entry> entries;
    Array<char16_t> pool;

    void dispose(cmsEngineContext *ctx);
};

Owner<cmsLocalizedText> cmsNewLocalizedText(cmsEngineContext *ctx);
Owner<cmsLocalizedText> duplicate(cmsEngineContext *ctx, const cmsLocalizedText &text);

// Adding fails when the locale already has an entry.
bool cmsAddLocalizedEntry(cmsEngineContext *ctx, cmsLocalizedText &text, Locale locale, std::u16string_view characters);
/// Bytes widen with their sign, so 0xE9 becomes 0xFFE9; they narrow back unchanged.
bool cmsSetLocalizedASCII(cmsEngineContext *ctx, cmsLocalizedText &text, Locale locale, std::string_view characters);
/// Adds the text for US English.
bool cmsSetLocalizedWide(cmsEngineContext *ctx, cmsLocalizedText &text, std::u16string_view characters);

/// The entry for a locale, else the first in its language, else the first of all; nothing without entries.
std::optional<std::u16string_view> cmsFindLocalizedEntry(const cmsLocalizedText *text, Locale locale = {});

// These copy as much as fits with a terminator and answer the bytes written, or with a null buffer the bytes needed.
// They answer 0 without a text or without room for the terminator.
size_t cmsGetLocalizedASCII(const cmsLocalizedText *text, Locale locale, char *buffer, size_t buffer_bytes);
size_t cmsGetLocalizedWide(const cmsLocalizedText *text, char16_t *buffer, size_t buffer_bytes);

} // namespace kx::cms
