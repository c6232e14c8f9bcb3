// The font programs of PDF's fourteen standard fonts, which resources/fonts/make_fonts.py builds.
#pragma once

#include <string_view>

namespace kx {

inline constexpr int base14_font_count = 14;

struct Base14Font {
    std::string_view name;
    const char *data; ///< A bare CFF font.
    int size;
};

extern const Base14Font base14_fonts[base14_font_count];

} // namespace kx
