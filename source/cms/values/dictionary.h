// The names and values of a profile's metadata.
#pragma once

#include "cms/values/localized_text.h"

namespace kx::cms {

class cmsDictionaryEntry {
public:
    /// The contents of an entry, viewed rather than owned.
    struct Fields {
        std::u16string_view name;
        std::optional<std::u16string_view> value;
        const cmsLocalizedText *display_name = nullptr;
        const cmsLocalizedText *display_value = nullptr;
    };

    cmsDictionaryEntry *next = nullptr;

    Fields fields() const;
    [[nodiscard]] bool fill(cmsEngineContext *ctx, const Fields &fields);
    void dispose(cmsEngineContext *ctx);

private:
    Array<char16_t> name_;
    Array<char16_t> value_;
    bool has_value_ = false;
    Box<cmsLocalizedText> display_name_;
    Box<cmsLocalizedText> display_value_;
};

struct cmsDictionary {
    cmsDictionaryEntry *first = nullptr; ///< The newest.

    void dispose(cmsEngineContext *ctx);
};

Owner<cmsDictionary> cmsNewDictionary(cmsEngineContext *ctx);

/// Puts a copy of the fields in front.
bool cmsDictionaryAdd(cmsEngineContext *ctx, cmsDictionary &dictionary, const cmsDictionaryEntry::Fields &fields);

/// The copy lists the entries in reverse.
Owner<cmsDictionary> duplicate(cmsEngineContext *ctx, const cmsDictionary &dictionary);

} // namespace kx::cms
