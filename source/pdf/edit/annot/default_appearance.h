// Default appearance strings (ISO 32000-1, 12.7.3.3): the font, size and colour of the text that is laid out for an
// annotation.
#pragma once

#include "pdf/file/page/annot.h"

#include <array>

namespace pdf {

/// A base font, and the resource name by which forms know it.
struct FormFont {
    const char *short_name;
    const char *base_name;
};

inline constexpr FormFont default_form_font{"Helv", "Helvetica"};

using Rgb = std::array<float, 3>;

struct DefaultAppearance {
    FormFont font = default_form_font;
    float size = 12; // 0 asks for a size that fits.
    Rgb color{};
};

DefaultAppearance default_appearance_of(kx_context *ctx, pdf_annot *annot);

/// Gives `dict` a DA entry that has the font and size of the string `model`, in another colour.
void put_recolored_default_appearance(kx_context *ctx, pdf_obj *dict, const char *model, Rgb color);

} // namespace pdf
