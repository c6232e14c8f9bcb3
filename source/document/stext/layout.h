// Groups characters into lines and blocks, purely by where they stand and how large they are.
#pragma once

#include "kelvo/stext.h"

namespace kx::stext {

class Layout {
public:
    Layout(kx_stext_page *page, int flags) : page_{page}, flags_{flags} {}

    kx_stext_page &page() const { return *page_; }

    /// Adds the characters of one drawing call to the page.
    void add_text(kx_context *ctx, const kx_text &text, kx_matrix ctm);

private:
    struct Style;
    struct Glyph;
    enum class Step { append, space, new_line, new_block };

    void kx_stext_extract_span(kx_context *ctx, const kx_text_span &span, kx_matrix ctm);
    void kx_stext_add_unicode(kx_context *ctx, const Style &style, Glyph glyph);
    void kx_stext_add_char(kx_context *ctx, const Style &style, const Glyph &glyph);
    kx_stext_line *current_line() const;
    bool is_overprinted(const Glyph &glyph) const;
    Step step_to(const Style &style, kx_point start) const;
    void append(kx_context *ctx, kx_stext_line &line, const Style &style, int c, kx_point start, kx_point end);

    kx_stext_page *page_;
    int flags_;
    kx_point pen_{};        // Where the last character ended.
    kx_point line_start_{}; // Where the current line began.
    bool new_object_ = false;
    bool right_to_left_ = false;
    int last_char_ = ' ';
};

} // namespace kx::stext
