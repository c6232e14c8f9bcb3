#include "document/stext/layout.h"

#include "document/stext/page.h"
#include "kelvo/bidi.h"
#include "runtime/points.h"

#include <cfloat>
#include <cmath>
#include <span>
#include <string_view>

namespace kx::stext {
namespace {

// Distances from the pen to the next character, in units of its font size.
constexpr float min_word_gap = 0.15f;
constexpr float max_word_gap = 0.8f;
constexpr float max_baseline_shift = 0.8f;
constexpr float max_line_spacing = 1.3f;
constexpr float min_indent = 0.5f;

/// The cosine of the angle, about 2.5 degrees, up to which two baselines count as parallel.
constexpr float min_alignment = 0.999f;

constexpr int no_unicode = -1;
constexpr int no_glyph = -1;

constexpr int first_ligature = 0xFB00;
constexpr int last_ligature = 0xFB06;
constexpr std::string_view ligature_letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

/// The letters of a Latin ligature; empty for any other character.
constexpr std::string_view letters_of(int c)
{
    return c >= first_ligature && c <= last_ligature ? ligature_letters[c - first_ligature] : std::string_view{};
}

constexpr bool is_special_space(int c)
{
    return c == '\t' || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// Letters set the direction, the explicit formatting characters reset it, and everything else inherits it.
bool is_right_to_left(int c, bool inherited)
{
    switch (kx_unicode_bidi_class(c)) {
    case KX_BIDI_CLASS_R:
    case KX_BIDI_CLASS_AL:
        return true;
    case KX_BIDI_CLASS_EN:
    case KX_BIDI_CLASS_ES:
    case KX_BIDI_CLASS_ET:
    case KX_BIDI_CLASS_AN:
    case KX_BIDI_CLASS_CS:
    case KX_BIDI_CLASS_NSM:
    case KX_BIDI_CLASS_BN:
    case KX_BIDI_CLASS_B:
    case KX_BIDI_CLASS_S:
    case KX_BIDI_CLASS_WS:
    case KX_BIDI_CLASS_ON:
        return inherited;
    default:
        return false;
    }
}

constexpr float dot(kx_point a, kx_point b)
{
    return a.x * b.x + a.y * b.y;
}

constexpr float cross(kx_point a, kx_point b)
{
    return a.x * b.y - a.y * b.x;
}

} // namespace

/// What the characters of a span have in common, in device space.
struct Layout::Style {
    /// From the baseline to the two long edges of a character's quad.
    struct Extent {
        kx_point ascent, descent;
    };

    Style(kx_context *ctx, const kx_text_span &span, kx_matrix trm)
        : font{span.font}, wmode(span.wmode), size{kx_matrix_expansion(trm)},
          em{kx_transform_vector(wmode ? kx_point{0, -1} : kx_point{1, 0}, trm)}, dir{kx_normalize_vector(em)}
    {
        const kx_rect box = kx_font_bbox(ctx, font);
        horizontal.ascent = kx_transform_vector({0, kx_font_ascender(ctx, font)}, trm);
        horizontal.descent = kx_transform_vector({0, kx_font_descender(ctx, font)}, trm);
        vertical.ascent = kx_transform_vector({box.x1, 0}, trm);
        vertical.descent = kx_transform_vector({box.x0, 0}, trm);
    }

    kx_font *font;
    int wmode;
    float size;
    kx_point em; // An advance of 1.
    kx_point dir;
    Extent horizontal, vertical;
};

struct Layout::Glyph {
    int c;
    int id;
    kx_point start, end;
};

void Layout::add_text(kx_context *ctx, const kx_text &text, kx_matrix ctm)
{
    new_object_ = true;
    for (const kx_text_span &span : Chain{text.head}) {
        if (span.len > 0)
            kx_stext_extract_span(ctx, span, ctm);
    }
}

void Layout::kx_stext_extract_span(kx_context *ctx, const kx_text_span &span, kx_matrix ctm)
{
    hold_font(ctx, *page_, span.font);
    const Style style{ctx, span, kx_concat(span.trm, ctm)};
    for (const kx_text_item &item : std::span(span.items, span.len)) {
        if (item.ucs == no_unicode)
            continue;
        const kx_point origin = kx_transform_point_xy(item.x, item.y, ctm);
        const kx_point advance = style.em * (item.gid < 0 ? 0 : kx_advance_glyph(ctx, span.font, item.gid, span.wmode));
        kx_stext_add_unicode(ctx, style,
                             span.wmode ? Glyph{item.ucs, item.gid, origin - advance, origin}
                                        : Glyph{item.ucs, item.gid, origin, origin + advance});
    }
}

void Layout::kx_stext_add_unicode(kx_context *ctx, const Style &style, Glyph glyph)
{
    const std::string_view letters = flags_ & KX_STEXT_PRESERVE_LIGATURES ? "" : letters_of(glyph.c);
    for (const char letter : letters) {
        glyph.c = letter;
        kx_stext_add_char(ctx, style, glyph);
        glyph.id = no_glyph;
    }
    if (!letters.empty())
        return;

    if (!(flags_ & KX_STEXT_PRESERVE_WHITESPACE) && is_special_space(glyph.c))
        glyph.c = ' ';
    kx_stext_add_char(ctx, style, glyph);
}

void Layout::kx_stext_add_char(kx_context *ctx, const Style &style, const Glyph &glyph)
{
    right_to_left_ = is_right_to_left(glyph.c, right_to_left_);

    kx_stext_line *line = current_line();
    if (line && glyph.id < 0) {
        append(ctx, *line, style, glyph.c, pen_, pen_);
        last_char_ = glyph.c;
        return;
    }

    const bool is_aligned = line && line->wmode == style.wmode && dot(style.dir, line->dir) >= min_alignment;
    if (is_aligned && is_overprinted(glyph))
        return;

    const Step step = is_aligned ? step_to(style, glyph.start) : Step::new_block;
    if (step == Step::space) {
        append(ctx, *line, style, ' ', pen_, glyph.start);
    } else if (step != Step::append) {
        kx_stext_block &block = step == Step::new_block ? add_text_block(ctx, *page_) : *page_->last_block;
        line = &add_line(ctx, *page_, block, style.wmode, style.dir);
        line_start_ = glyph.start;
    }
    append(ctx, *line, style, glyph.c, glyph.start, glyph.end);
    pen_ = glyph.end;
    last_char_ = glyph.c;
    new_object_ = false;
}

kx_stext_line *Layout::current_line() const
{
    const kx_stext_block *block = page_->last_block;
    return block && block->type == KX_STEXT_BLOCK_TEXT ? block->u.text.last_line : nullptr;
}

/// Producers draw a glyph twice in one place to make it look bold.
bool Layout::is_overprinted(const Glyph &glyph) const
{
    const kx_point shift = glyph.end - pen_;
    return glyph.c == last_char_ && std::abs(shift.x) < FLT_EPSILON && std::abs(shift.y) < FLT_EPSILON;
}

Layout::Step Layout::step_to(const Style &style, kx_point start) const
{
    const float along = dot(style.dir, start - pen_);
    const float across = std::abs(cross(style.dir, start - pen_));

    if (across < max_baseline_shift * style.size) {
        if (right_to_left_ || std::abs(along) < min_word_gap * style.size)
            return Step::append;
        if (along < 0 || along >= max_word_gap * style.size)
            return Step::new_line;
        return last_char_ == ' ' || style.wmode ? Step::append : Step::space;
    }
    if (across < max_line_spacing * style.size) {
        const bool is_indented = std::abs(start.x - line_start_.x) > min_indent * style.size;
        return !style.wmode && new_object_ && is_indented ? Step::new_block : Step::new_line;
    }
    return Step::new_block;
}

void Layout::append(kx_context *ctx, kx_stext_line &line, const Style &style, int c, kx_point start, kx_point end)
{
    const auto [ascent, descent] = line.wmode ? style.vertical : style.horizontal;
    const kx_quad quad{start + ascent, end + ascent, start + descent, end + descent};
    kx_stext_add_char_to_line(ctx, *page_, line, {c, start, quad, style.size, style.font, nullptr});
}

} // namespace kx::stext
