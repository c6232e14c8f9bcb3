// The strings and spacings of an array that a text object shows, as the stream gave them, before any object is made.
#pragma once

#include "kelvo/pdf/processor.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pdf {

struct TextArrayItem {
    enum Kind : uint8_t { is_string, is_integer, is_real };

    Kind kind;
    int length = 0; ///< Of a string.
    // An array that spaces every glyph takes two items a character, so a number shares its room with the place of a
    // string.
    union {
        int64_t integer = 0; ///< Or where the bytes of a string begin.
        float real;
    };
};
static_assert(sizeof(TextArrayItem) == 16);

struct TextArray {
    std::span<const TextArrayItem> items;
    const char *bytes; ///< Those of the strings.

    std::string_view text(const TextArrayItem &item) const
    {
        return {bytes + item.integer, static_cast<size_t>(item.length)};
    }

    /// As pdf_to_real reads it from its object. Not for a string.
    static float number(const TextArrayItem &item)
    {
        return item.kind == TextArrayItem::is_real ? item.real : static_cast<float>(item.integer);
    }
};

/// Whether the processor's TJ can take such an array without objects, through show_text_array. The run processor's
/// can, unless its slot was replaced.
bool takes_text_arrays(const pdf_processor &proc);

/// Shows the array as op_TJ shows the array object made of it.
void show_text_array(kx_context *ctx, pdf_processor *proc, const TextArray &array);

} // namespace pdf
