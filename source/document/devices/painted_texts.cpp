#include "document/devices/painted_texts.h"

#include "graphics/text/text.h"
#include "runtime/matrices.h"
#include "runtime/vector.h"

#include <algorithm>
#include <span>

namespace kx {
namespace {

/// One glyph of a text, with the span that gives its font and style.
struct PlacedGlyph {
    const kx_text_span *span;
    const kx_text_item *item;

    bool operator==(const PlacedGlyph &other) const
    {
        return same_style(*span, *other.span) && item->x == other.item->x && item->y == other.item->y &&
               item->gid == other.item->gid && item->ucs == other.item->ucs;
    }
};

Vector<PlacedGlyph> glyphs_of(kx_context *ctx, const kx_text &text)
{
    Vector<PlacedGlyph> glyphs{ctx};
    for (const kx_text_span *span = text.head; span; span = span->next) {
        for (const kx_text_item &item : std::span{span->items, static_cast<size_t>(span->len)})
            glyphs.push({span, &item});
    }
    return glyphs;
}

/// Some glyphs of a text, as a text of their own.
Ref<kx_text> text_of_glyphs(kx_context *ctx, std::span<const PlacedGlyph> glyphs)
{
    Ref<kx_text> text{ctx, kx_new_text(ctx)};
    for (const auto &[span, item] : glyphs) {
        const kx_matrix trm{span->trm.a, span->trm.b, span->trm.c, span->trm.d, item->x, item->y};
        kx_show_glyph(ctx, text.get(), span->font, trm, item->gid, item->ucs, span->wmode, span->bidi_level,
                      static_cast<kx_bidi_direction>(span->markup_dir), static_cast<kx_text_language>(span->language));
    }
    return text;
}

} // namespace

bool PaintedTexts::is_last(const kx_text *text, kx_matrix ctm) const
{
    return !texts_.empty() && texts_.back().text == text && equal_matrices(texts_.back().ctm, ctm);
}

bool PaintedTexts::remember(kx_context *ctx, const kx_text *text, kx_matrix ctm)
{
    if (is_last(text, ctm))
        return false;
    texts_.make_room(ctx, 1); // So that pushing cannot fail with the text held.
    texts_.push(ctx, {kx_keep_text(ctx, text), ctm});
    return true;
}

void PaintedTexts::forget(kx_context *ctx)
{
    for (const Painted &painted : texts_)
        kx_drop_text(ctx, painted.text);
    texts_.clear();
}

void PaintedTexts::release(kx_context *ctx)
{
    forget(ctx);
    texts_.release(ctx);
}

Ref<kx_text> PaintedTexts::take_unpainted(kx_context *ctx, const kx_text *clip, kx_matrix ctm)
{
    if (is_last(clip, ctm)) {
        forget(ctx);
        return {ctx, nullptr};
    }
    // The clip of a text object ends with the glyphs of the pieces of it that were painted last, so the pieces are
    // matched from the newest, each as the end of what is left, and the first that does not match ends the search.
    const Vector<PlacedGlyph> glyphs = glyphs_of(ctx, *clip);
    size_t unpainted = glyphs.size();
    for (auto piece = texts_.end(); piece != texts_.begin() && unpainted > 0;) {
        --piece;
        const Vector<PlacedGlyph> painted = glyphs_of(ctx, *piece->text);
        if (!equal_matrices(piece->ctm, ctm) || painted.empty() || painted.size() > unpainted ||
            !std::ranges::equal(painted, std::span{glyphs}.subspan(unpainted - painted.size(), painted.size())))
            break;
        unpainted -= painted.size();
    }
    forget(ctx);
    if (unpainted == glyphs.size())
        return {ctx, kx_keep_text(ctx, clip)};
    if (unpainted == 0)
        return {ctx, nullptr};
    return text_of_glyphs(ctx, std::span{glyphs}.first(unpainted));
}

} // namespace kx
