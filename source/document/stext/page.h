// Building and walking a structured-text page.
#pragma once

#include "document/chain.h"
#include "kelvo/stext.h"

namespace kx::stext {

/// Makes the page hold a reference to the font, if it has none yet.
void hold_font(kx_context *ctx, kx_stext_page &page, kx_font *font);

// Each of these appends a record that lives as long as the page.
kx_stext_block &add_text_block(kx_context *ctx, kx_stext_page &page);
void kx_stext_add_image_block(kx_context *ctx, kx_stext_page &page, kx_matrix ctm, kx_image *image);
kx_stext_line &add_line(kx_context *ctx, kx_stext_page &page, kx_stext_block &block, int wmode, kx_point dir);
void kx_stext_add_char_to_line(kx_context *ctx, kx_stext_page &page, kx_stext_line &line, const kx_stext_char &ch);

/// Computes the boxes of the lines and text blocks from their characters.
void compute_boxes(kx_stext_page &page);

inline Chain<kx_stext_block> blocks_of(const kx_stext_page &page)
{
    return Chain{page.first_block};
}

/// An image block has no lines.
inline Chain<kx_stext_line> lines_of(const kx_stext_block &block)
{
    return Chain{block.type == KX_STEXT_BLOCK_TEXT ? block.u.text.first_line : nullptr};
}

inline Chain<kx_stext_char> chars_of(const kx_stext_line &line)
{
    return Chain{line.first_char};
}

} // namespace kx::stext
