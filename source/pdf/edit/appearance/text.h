// Text in appearances. It is given as UTF-8 and set in a base font; what WinAnsiEncoding lacks becomes a middle dot.
#pragma once

#include "graphics/refs.h"
#include "pdf/edit/annot/default_appearance.h"
#include "pdf/edit/appearance/appearance.h"

namespace pdf {

class BaseFont {
public:
    BaseFont(kx_context *ctx, const char *name);

    /// At size 1.
    float width_of(std::string_view text) const;

    /// Adds the font to the document, and makes it the appearance's one resource.
    void add_to(Appearance &out, const char *resource_name) const;

private:
    kx_context *ctx_;
    kx::Ref<kx_font> font_;
};

/// Writes the text as a literal string.
void write_string(Appearance &out, std::string_view text);

/// A box with its corner at the origin, and how text is arranged in it.
struct TextBox {
    float width;
    float height;
    kx_point margin{};
    int quadding = align_left;
    bool multiline = false;
    int comb_cells = 0; // Above 0, the width is divided into this many cells of one character each.
};

/// Writes a whole text object, and adds its font.
void write_text_in_box(Appearance &out, std::string_view text, const DefaultAppearance &style, const TextBox &box);

} // namespace pdf
