// What a device that reads text (extraction, the PDF-writing device) needs to read each glyph of a clip by text once.
#pragma once

#include "document/refs.h"
#include "kelvo/text.h"
#include "runtime/vector.h"

namespace kx {

/// The texts that a device was given to paint since the last clip by text. Text that is painted and added to the clip
/// comes as one text in two calls in a row. A text object that is painted in pieces, as its colour or mode changes,
/// clips by one text that holds the glyphs of all of them, so the glyphs of a clip that are the pieces painted last
/// are told by their fonts, places and characters. Part of a device's record: all zeros is empty, and its drop
/// function calls release.
class PaintedTexts {
public:
    /// Holds a text that the device paints. Answers false, and holds nothing more, when the text is the one given last
    /// under the same matrix (the same text filled and stroked).
    bool remember(kx_context *ctx, const kx_text *text, kx_matrix ctm);

    /// The glyphs of a clip that no text since the last clip painted: null when it was painted, the clip itself when
    /// none of it was, otherwise a text of the glyphs before the pieces that were. Forgets the texts.
    Ref<kx_text> take_unpainted(kx_context *ctx, const kx_text *clip, kx_matrix ctm);

    void release(kx_context *ctx);

private:
    struct Painted {
        kx_text *text; // Held, so that no other text can take its address meanwhile.
        kx_matrix ctm;
    };

    bool is_last(const kx_text *text, kx_matrix ctm) const;
    void forget(kx_context *ctx);

    Array<Painted> texts_; // The newest last.
};

} // namespace kx
