// The SVG device: text, either as uses of glyph symbols or as text elements.

#include "document/chain.h"
#include "document/svg/output/device.h"
#include "document/xml_escape.h"
#include "kelvo/strings.h"

#include <cstring>

namespace kx::svg {
namespace {

using Items = std::span<const kx_text_item>;

Items items_of(const kx_text_span &span)
{
    return {span.items, static_cast<size_t>(span.len)};
}

// A negative `gid` marks an item that brings a character but no glyph, such as the later letters
// of a ligature.
bool has_glyph(const kx_text_item &item)
{
    return item.gid >= 0;
}

// A negative `ucs` marks the opposite: a glyph without a character. Such an item is still drawn as
// a symbol, but text elements leave it out.
bool has_character(const kx_text_item &item)
{
    return item.ucs >= 0;
}

int font_id_of(kx_context *ctx, kx_svg_device &svg, kx_font *font)
{
    // The insertion succeeds only for a font not met before. The map is keyed by pointer, so the
    // device keeps the font: were it freed, another font could take its address and be given its
    // id. The number comes from the counter that also names tiles and clip paths.
    if (svg.fonts.insert(ctx, font, svg.next_id)) {
        kx_keep_font(ctx, font);
        ++svg.next_id;
    }
    return *svg.fonts.find(font);
}

/// A symbol shows nothing at negative coordinates, so the glyph is moved to have its corner at the origin.
void define_glyph(kx_context *ctx, kx_svg_device &svg, kx_font *font, GlyphName name)
{
    const Ref outline{ctx, kx_glyph_outline_path(ctx, font, name.gid, kx_identity)};
    // Without an outline the glyph is of Type 3 and has to be run like a small page, so its bounds
    // come from the font instead of from a path. Both are taken with the identity matrix, before
    // the font size applies.
    const kx_rect bounds = outline ? kx_bound_path(ctx, outline.get(), nullptr, kx_identity)
                                   : kx_bound_glyph(ctx, font, name.gid, kx_identity);
    const kx_matrix to_origin = kx_translate(-bounds.x0, -bounds.y0);
    if (outline)
        kx_transform_path(ctx, outline.get(), to_origin);

    // Noted first, because a Type 3 glyph may show itself.
    svg.glyphs.insert(ctx, name, {bounds.x0, bounds.y0});
    // Running a Type 3 glyph on this same device may come back to this function for other glyphs.
    // Their definitions then begin inside this one, and `nesting` holds them back. The output is
    // therefore asked for anew inside the callback and not fetched beforehand.
    svg.nesting.define(ctx, "</symbol>\n", [&] {
        // Both numbers are in hexadecimal, and the uses must spell them alike: glyph 27 of font 10
        // is "font_a_1b".
        svg.print(ctx, "<symbol id=\"font_%x_%x\">\n", name.font_id, name.gid);
        if (!outline)
            return kx_run_t3_glyph(ctx, font, name.gid, to_origin, &svg);
        svg.print(ctx, "<path");
        write_path_data(ctx, svg.out(), outline.get());
        svg.print(ctx, "/>\n");
    });
}

/// Gives the id of the span's font.
int svg_dev_define_glyphs(kx_context *ctx, kx_svg_device &svg, const kx_text_span &span)
{
    const int font_id = font_id_of(ctx, svg, span.font);
    for (const kx_text_item &item : items_of(span)) {
        // The test is made anew for each item because a glyph repeated in the span, or defined
        // while an earlier Type 3 glyph ran, is in the map by then.
        if (has_glyph(item) && !svg.glyphs.contains({font_id, item.gid}))
            define_glyph(ctx, svg, span.font, {font_id, item.gid});
    }
    return font_id;
}

/// The glyphs are filled if `stroke` is null.
void write_span_as_glyphs(kx_context *ctx, kx_svg_device &svg, const kx_text_span &span, const kx_stroke_state *stroke,
                          kx_matrix ctm, Paint paint)
{
    // Definitions come before the first use is begun, since a symbol written halfway through a
    // use's tag would break the markup. This also guarantees that the lookup of the corner below
    // finds an entry for every glyph of the span.
    const int font_id = svg_dev_define_glyphs(ctx, svg, span);
    kx_output *out = svg.out();
    for (const kx_text_item &item : items_of(span)) {
        if (!has_glyph(item))
            continue;
        const kx_point corner = *svg.glyphs.find({font_id, item.gid});
        // The span's matrix gives size and slant, the item its place, so the matrix's own
        // translation is left out.
        const kx_matrix trm{span.trm.a, span.trm.b, span.trm.c, span.trm.d, item.x, item.y};
        kx_write_printf(ctx, out, "<use xlink:href=\"#font_%x_%x\"", font_id, item.gid);
        if (stroke)
            write_stroke_state(ctx, out, *stroke, kx_matrix_expansion(span.trm));
        // The corner undoes the shift made in the symbol, and has to be applied first, in glyph
        // space. With a corner of (-0.1, -0.2), the symbol holds the glyph moved by (0.1, 0.2),
        // and this moves it back before `trm` scales and places it.
        write_transform(ctx, out, kx_pre_translate(kx_concat(trm, ctm), corner.x, corner.y));
        (stroke ? write_stroke_color : write_fill)(ctx, out, paint);
        kx_write_string(ctx, out, "/>\n");
    }
}

/// The font's name without a subset's prefix and a style's suffix: "ABCDEF+Times-Bold" is of the family "Times".
void write_font_family(kx_context *ctx, kx_output *out, kx_font *font)
{
    const char *name = kx_font_name(ctx, font);
    const char *plus = std::strchr(name, '+');
    // The name is cut short in place, so this works on a copy and leaves the font's own string
    // whole. Only the last hyphen counts: "ABCDEF+Courier-New-Bold" gives "Courier-New". A name
    // with neither mark is used as it is.
    const Owned<char> family = own(ctx, kx_strdup(ctx, plus ? plus + 1 : name));
    if (char *hyphen = std::strrchr(family.get(), '-'))
        *hyphen = '\0';
    kx_write_string(ctx, out, " font-family=\"");
    write_xml_text(ctx, out, family.get());
    kx_write_byte(ctx, out, '"');
}

// Writes characters outside ASCII as numeric references, so é becomes "&#x00e9;", and the output
// does not depend on an encoding. Characters that XML forbids may not appear even as references,
// so the replacement character stands in for them. Quotes stay as they are, which is right for
// element content but would not be in an attribute.
void write_character(kx_context *ctx, kx_output *out, int rune)
{
    if (rune >= 0x20 && rune <= 0x7F && rune != '&' && rune != '<' && rune != '>')
        kx_write_byte(ctx, out, static_cast<unsigned char>(rune));
    else
        kx_write_printf(ctx, out, "&#x%04x;", is_xml_char(rune) ? rune : int{KX_REPLACEMENT_RUNE});
}

/// The space of a span's text element: that of its text matrix, with y downwards and the font size taken out.
class TextSpace {
public:
    // The members are initialised in the order of their declaration, which must stay `size`,
    // `matrix`, `inverse_`, as each is computed from the one before. For upright text of 12 units,
    // `size` is 12 and `matrix` is (1, 0, 0, -1, 0, 0); an item at (100, 700) then lies at 100
    // along the line and -700 across it.
    explicit TextSpace(const kx_text_span &span)
        : size{kx_matrix_expansion(span.trm)},
          matrix{span.trm.a / size, span.trm.b / size, -span.trm.c / size, -span.trm.d / size, 0, 0},
          inverse_{kx_invert_matrix(matrix)}, is_vertical_{span.wmode != 0}
    {
    }

    /// Where an item lies in the direction of writing, and across it.
    float along(const kx_text_item &item) const { return is_vertical_ ? position(item).y : position(item).x; }
    // For horizontal writing this is the height of the baseline, for vertical writing the x of the
    // column.
    float across(const kx_text_item &item) const { return is_vertical_ ? position(item).x : position(item).y; }

    const float size;
    const kx_matrix matrix;

private:
    // The matrix has no translation, so the whole place of an item ends up in these coordinates.
    kx_point position(const kx_text_item &item) const { return kx_transform_point_xy(item.x, item.y, inverse_); }

    kx_matrix inverse_;
    bool is_vertical_;
};

/// The end of the run of items that lie on one line with the first.
Items::iterator svg_dev_text_run_end(Items items, const TextSpace &space)
{
    // The comparison is exact. Rounding in a rotated span can split a line in two, which costs a
    // further tspan but moves no character. Items without a character do not end a run, so the
    // result is either the end or an item that has one.
    const float line = space.across(items.front());
    return std::find_if(items.begin() + 1, items.end(),
                        [&](const kx_text_item &item) { return has_character(item) && space.across(item) != line; });
}

/// Each character's share, in ems, of the advance of the first item's glyph; 0 unless that is a ligature.
float svg_dev_ligature_advance(kx_context *ctx, const kx_text_span &span, Items items)
{
    // Counts the first item and those after it up to the next glyph. If "ffi" is one glyph 0.9 em
    // wide, there are three items and each gets 0.3; at size 10 the letters are placed 3 units
    // apart.
    const auto characters = std::find_if(items.begin() + 1, items.end(), has_glyph) - items.begin();
    if (characters == 1)
        return 0;
    return kx_advance_glyph(ctx, span.font, items.front().gid, span.wmode) / static_cast<float>(characters);
}

// Writes a list of positions and then the characters they belong to. Both loops must skip the same
// items, or the positions would shift against the text. The run must begin with an item that has a
// character.
void write_run(kx_context *ctx, kx_output *out, const kx_text_span &span, Items run, const TextSpace &space)
{
    // The coordinate shared by the run is written once. The format ends inside the opening quote
    // of the other attribute, which the list of positions fills.
    kx_write_printf(ctx, out, span.wmode ? "<tspan x=\"%g\" y=\"" : "<tspan y=\"%g\" x=\"", space.across(run.front()));
    float position = space.along(run.front());
    float advance = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        if (!has_character(run[i]))
            continue;
        if (has_glyph(run[i])) {
            // A glyph's own place is used rather than a sum of advances, so the document's spacing
            // is kept whatever font the viewer puts in.
            position = space.along(run[i]);
            advance = svg_dev_ligature_advance(ctx, span, run.subspan(i));
        } else {
            position += space.size * advance;
        }
        // The first item has a character, so the number without a leading space is always written,
        // and written once.
        kx_write_printf(ctx, out, i == 0 ? "%g" : " %g", position);
    }
    kx_write_string(ctx, out, "\">");
    for (const kx_text_item &item : run) {
        if (has_character(item))
            write_character(ctx, out, item.ucs);
    }
    kx_write_string(ctx, out, "</tspan>");
}

/// Writes what follows the paint attributes of a text element.
void svg_dev_text_span_as_text(kx_context *ctx, kx_output *out, const kx_text_span &span, kx_matrix ctm)
{
    if (span.len == 0)
        return kx_write_string(ctx, out, "/>\n");

    // The font size goes into its own attribute, and the matrix keeps only direction and slant.
    // The flip of y in it turns the letters upright again, since SVG draws text with y downwards.
    const TextSpace space{span};
    const kx_matrix matrix = kx_concat(space.matrix, ctm);
    kx_write_printf(ctx, out, " xml:space=\"preserve\" transform=\"matrix(%M)\" font-size=\"%g\"", &matrix, space.size);
    write_font_family(ctx, out, span.font);
    if (kx_font_is_bold(ctx, span.font))
        kx_write_string(ctx, out, " font-weight=\"bold\"");
    if (kx_font_is_italic(ctx, span.font))
        kx_write_string(ctx, out, " font-style=\"italic\"");
    kx_write_string(ctx, out, span.wmode ? " writing-mode=\"tb\">" : ">");

    const Items items = items_of(span);
    // Starts at the first item with a character, and each run ends at another such item or at the
    // end, as `write_run` requires. A span without characters gives an empty element.
    for (auto start = std::ranges::find_if(items, has_character); start != items.end();) {
        const auto end = svg_dev_text_run_end({start, items.end()}, space);
        write_run(ctx, out, span, {start, end}, space);
        start = end;
    }
    kx_write_string(ctx, out, "</text>\n");
}

/// The characters are filled if `stroke` is null.
void write_span_as_element(kx_context *ctx, kx_svg_device &svg, const kx_text_span &span, const kx_stroke_state *stroke,
                           kx_matrix ctm, Paint paint)
{
    kx_output *out = svg.out();
    kx_write_string(ctx, out, "<text");
    if (stroke)
        write_stroke_state(ctx, out, *stroke);
    (stroke ? write_stroke_color : write_fill)(ctx, out, paint);
    svg_dev_text_span_as_text(ctx, out, span, ctm);
}

void write_text(kx_context *ctx, kx_svg_device &svg, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm,
                Paint paint)
{
    // The choice holds for the whole device. Each span is written on its own, because font and
    // matrix belong to the span.
    const auto write_span = svg.text_as_text ? write_span_as_element : write_span_as_glyphs;
    for (const kx_text_span &span : Chain{text->head})
        write_span(ctx, svg, span, stroke, ctm, paint);
}

void svg_dev_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                       const float *color, float alpha, const kx_color_params *color_params)
{
    write_text(ctx, svg_of(dev), text, nullptr, ctm, paint_of(ctx, colorspace, color, alpha, color_params));
}

/// Text elements are filled in the colour of the stroke.
void svg_dev_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *color_params)
{
    kx_svg_device &svg = svg_of(dev);
    const Paint paint = paint_of(ctx, colorspace, color, alpha, color_params);
    write_text(ctx, svg, text, svg.text_as_text ? nullptr : stroke, ctm, paint);
}

void svg_dev_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect)
{
    kx_svg_device &svg = svg_of(dev);
    // The text is painted white into a mask, so the clip lets through what the letters cover. The
    // bounds take the stroke into account; the scissor is not used.
    clip_by_mask(ctx, svg, kx_bound_text(ctx, text, stroke, ctm),
                 [&] { write_text(ctx, svg, text, stroke, ctm, white); });
}

void svg_dev_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect scissor)
{
    // Without a stroke state the mask is filled instead of stroked.
    svg_dev_clip_stroke_text(ctx, dev, text, nullptr, ctm, scissor);
}

void svg_dev_ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    constexpr Paint invisible{.rgb = 0, .alpha = 0};
    // Invisible text is worth writing only as text elements, where the characters stay in the file
    // at zero opacity. As glyph symbols it would add nothing to be seen.
    if (kx_svg_device &svg = svg_of(dev); svg.text_as_text)
        write_text(ctx, svg, text, nullptr, ctm, invisible);
}

} // namespace

void set_text_slots(kx_device &dev)
{
    dev.fill_text = svg_dev_fill_text;
    dev.stroke_text = svg_dev_stroke_text;
    dev.clip_text = svg_dev_clip_text;
    dev.clip_stroke_text = svg_dev_clip_stroke_text;
    dev.ignore_text = svg_dev_ignore_text;
}

} // namespace kx::svg
