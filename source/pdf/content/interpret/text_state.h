// Where characters go (ISO 32000-1, 9.3 and 9.4): the arithmetic that all processors which follow text share.
#pragma once

#include "kelvo/pdf/cmap.h"
#include "kelvo/text.h"

#include <span>

struct pdf_font_desc;

/// The text parameters of a graphics state.
struct pdf_text_state {
    float char_space = 0;
    float word_space = 0;
    float scale = 1; ///< Horizontal, as a factor.
    float leading = 0;
    pdf_font_desc *font = nullptr; ///< The graphics state holds a reference.
    float size = -1;
    int render = 0;
    float rise = 0;
};

/// What lasts from BT to ET. Its owner drops `text`.
struct pdf_text_object_state {
    kx_text *text = nullptr; ///< Shown but not yet painted.
    int text_mode = 0;       ///< The render mode of `text`.
    kx_matrix tlm = kx_identity;
    kx_matrix tm = kx_identity;

    // Of the last character.
    int cid = 0;
    int gid = 0;
    kx_rect char_bbox{};
    pdf_font_desc *fontdesc = nullptr; ///< Borrowed.
    float char_tx = 0;                 ///< The advance, without word spacing.
    float char_ty = 0;
};

/// Hands the pending text, if any, to the caller.
[[nodiscard]] kx_text *pdf_tos_get_text(kx_context *ctx, pdf_text_object_state *tos);

/// Starts a new pending text. There must be none.
void pdf_tos_reset(kx_context *ctx, pdf_text_object_state *tos, int render);

/// Makes `cid` the last character, writes its rendering matrix to `trm` and returns its glyph.
int pdf_tos_make_trm(kx_context *ctx, pdf_text_object_state *tos, const pdf_text_state *text, pdf_font_desc *fontdesc,
                     int cid, kx_matrix *trm);

/// The same without measuring `char_bbox`, which is half of the work.
int pdf_tos_place_char(kx_context *ctx, pdf_text_object_state *tos, const pdf_text_state *text, pdf_font_desc *fontdesc,
                       int cid, kx_matrix *trm);

/// Moves on by the advance of the last character.
void pdf_tos_move_after_char(kx_context *ctx, pdf_text_object_state *tos);

/// Moves on by a word space or an adjustment of TJ, in unscaled text space units. The text state must have a font.
void pdf_tos_move_by_space(pdf_text_object_state *tos, const pdf_text_state *text, float distance);

// Td, Tm and T*.
void pdf_tos_translate(pdf_text_object_state *tos, float tx, float ty);
void pdf_tos_set_matrix(pdf_text_object_state *tos, float a, float b, float c, float d, float e, float f);
void pdf_tos_newline(pdf_text_object_state *tos, float leading);

namespace pdf {

/// Font metrics and the adjustments of TJ are in thousandths of the font size.
inline constexpr float per_mille = 0.001f;

/// Calls `visit` with the span, the item and the whole matrix of each glyph.
void for_each_glyph(const kx_text &text, auto visit)
{
    for (const kx_text_span *span = text.head; span; span = span->next) {
        for (const kx_text_item &item : std::span{span->items, static_cast<size_t>(span->len)})
            visit(*span, item, kx_matrix{span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y});
    }
}

/// The union of the boxes that the characters of a text have as `char_bbox`.
kx_rect text_bbox(kx_context *ctx, const kx_text &text);

} // namespace pdf
