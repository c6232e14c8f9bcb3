// Text objects: the glyphs that a device is given to show, in spans that share a font and a style.
#include "graphics/text/text.h"

#include "graphics/font/type3.h"
#include "graphics/refs.h"
#include "kelvo/strings.h"
#include "runtime/memory.h"

#include <span>

namespace {

/// Most spans are short, and a style may change at every glyph: a span starts small and doubles.
constexpr int first_item_capacity = 4;

/// Spare room of less than this, 1 kB, is not worth a call to the allocator when a text is fitted.
constexpr int min_room_given_back = 64;

/// What the glyphs of a span share.
struct Style {
    kx_font *font;
    kx_matrix trm;
    int wmode;
    int bidi_level;
    int markup_dir;
    kx_text_language language;

    static Style of(const kx_text_span &span)
    {
        return {span.font,
                span.trm,
                static_cast<int>(span.wmode),
                static_cast<int>(span.bidi_level),
                static_cast<int>(span.markup_dir),
                static_cast<kx_text_language>(span.language)};
    }

    /// Leaves out where the matrices put a glyph, which each glyph has of its own.
    bool operator==(const Style &other) const
    {
        // The comparison is exact, so the smallest change of size or slant starts a new span.
        const bool same_matrix =
            trm.a == other.trm.a && trm.b == other.trm.b && trm.c == other.trm.c && trm.d == other.trm.d;
        return font == other.font && same_matrix && wmode == other.wmode && bidi_level == other.bidi_level &&
               markup_dir == other.markup_dir && language == other.language;
    }
};

void make_room_for_item(kx_context *ctx, kx_text_span &span)
{
    if (span.len < span.cap)
        return;
    // Tested before doubling, which would overflow an int from here on.
    if (span.cap > INT32_MAX / 2)
        kx::throw_size_overflow(ctx);
    const int capacity = span.cap == 0 ? first_item_capacity : 2 * span.cap;
    span.items = static_cast<kx_text_item *>(kx_resize_array(ctx, span.items, capacity, sizeof(kx_text_item)));
    // Set after the array has been resized, so that the capacity does not run ahead of what
    // `items` can hold.
    span.cap = capacity;
}

void append_span(kx_context *ctx, kx_text &text, const Style &style)
{
    // The span stays owned here until it is linked in, and its first items are allocated before a
    // reference to the font is taken.
    auto span = kx::make_owned<kx_text_span>(ctx);
    make_room_for_item(ctx, *span);
    span->font = kx_keep_font(ctx, style.font);
    // The position stays 0 because each item carries its own x and y.
    span->trm = {style.trm.a, style.trm.b, style.trm.c, style.trm.d, 0, 0};
    span->wmode = style.wmode;
    span->bidi_level = style.bidi_level;
    span->markup_dir = style.markup_dir;
    span->language = style.language;
    kx::note_font_shown(ctx, style.font);

    // `link` is the pointer that has to receive the new span: the last span's `next`, or `head` in
    // an empty text. It is bound before `tail` moves on.
    kx_text_span *&link = text.tail ? text.tail->next : text.head;
    text.tail = link = span.release();
}

} // namespace

kx_text *kx_new_text(kx_context *ctx)
{
    return kx::make<kx_text>(ctx, 1);
}

kx_text *kx_keep_text(kx_context *ctx, const kx_text *text)
{
    return kx::keep_counted(ctx, const_cast<kx_text *>(text));
}

void kx_drop_text(kx_context *ctx, const kx_text *shared)
{
    auto *text = const_cast<kx_text *>(shared);
    if (!kx::drop_counted(ctx, text))
        return;
    // The head moves on before its span is destroyed, since `next` lies in that span.
    while (kx_text_span *span = text->head) {
        text->head = span->next;
        kx_drop_font(ctx, span->font);
        kx_free(ctx, span->items);
        kx::destroy(ctx, span);
    }
    kx::destroy(ctx, text);
}

void kx_show_glyph(kx_context *ctx, kx_text *text, kx_font *font, kx_matrix trm, int gid, int ucs, int wmode,
                   int bidi_level, kx_bidi_direction markup_dir, kx_text_language language)
{
    // Whoever else holds a reference would see the glyphs change, so a text can grow only while it
    // has a single holder.
    if (kx::read_count(ctx, text->refs) != 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot modify shared text objects");

    const Style style{font, trm, wmode, bidi_level, markup_dir, language};
    // Only the last span is compared, which keeps the glyphs in the order they were shown: styles
    // A, B, A make three spans.
    if (!text->tail || Style::of(*text->tail) != style)
        append_span(ctx, *text, style);
    kx_text_span &span = *text->tail;
    make_room_for_item(ctx, span);
    span.items[span.len++] = {trm.e, trm.f, gid, ucs};
}

kx_matrix kx_show_string(kx_context *ctx, kx_text *text, kx_font *font, kx_matrix trm, const char *string, int wmode,
                         int bidi_level, kx_bidi_direction markup_dir, kx_text_language language)
{
    while (*string) {
        int ucs = 0;
        string += kx_chartorune(&ucs, string);
        kx_font *chosen = nullptr;
        // The glyph may come from a fallback font. `chosen` is therefore what is shown and
        // measured below, and a change of font within the string starts a new span.
        const int gid = kx_encode_character_with_fallback(ctx, font, ucs, KX_SCRIPT_COMMON, language, &chosen);
        kx_show_glyph(ctx, text, chosen, trm, gid, ucs, wmode, bidi_level, markup_dir, language);
        const float advance = kx_advance_glyph(ctx, chosen, gid, wmode);
        // The advance is in the glyph's own units, and translating before `trm` scales it: at size
        // 12 an advance of 0.5 moves the pen by 6. Vertical writing moves down instead. The matrix
        // returned at the end is where a following string would go on.
        trm = wmode ? kx_pre_translate(trm, 0, -advance) : kx_pre_translate(trm, advance, 0);
    }
    return trm;
}

bool kx::same_style(const kx_text_span &a, const kx_text_span &b)
{
    return Style::of(a) == Style::of(b);
}

void kx::fit_text(kx_context *ctx, kx_text &text)
{
    // Moving the items could pull them from under another holder that is reading them.
    if (kx::read_count(ctx, text.refs) != 1)
        return;
    for (kx_text_span *span = text.head; span; span = span->next) {
        // A span that has doubled to 128 holds at least 65 items, so at most 63 are spare and it
        // is left alone; 150 items in room for 256 leave 106 spare and are fitted.
        if (span->len == 0 || span->cap - span->len < min_room_given_back)
            continue;
        // On a null result the old array is still in place, so `items` and `cap` stay as they are.
        if (void *items = kx_resize_array_no_throw(ctx, span->items, span->len, sizeof(kx_text_item))) {
            span->items = static_cast<kx_text_item *>(items);
            span->cap = span->len;
        }
    }
}

kx_rect kx_bound_text(kx_context *ctx, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm)
{
    kx_rect box = kx_empty_rect;
    for (const kx_text_span *span = text->head; span; span = span->next) {
        kx_matrix trm = span->trm;
        for (const kx_text_item &item : std::span{span->items, static_cast<size_t>(span->len)}) {
            // An item with a negative glyph number has no shape to measure and adds nothing to the
            // box.
            if (item.gid < 0)
                continue;
            trm.e = item.x;
            trm.f = item.y;
            box = kx_union_rect(box, kx_bound_glyph(ctx, span->font, item.gid, kx_concat(trm, ctm)));
        }
    }
    // Returned before the margin is added, so that a text without visible glyphs does not gain an
    // area.
    if (kx_is_empty_rect(box) || kx_is_infinite_rect(box))
        return box;
    // Cached glyphs are placed at rounded positions, which the margin covers.
    return kx_expand_rect(kx_adjust_rect_for_stroke(ctx, box, stroke, ctm), 1);
}
