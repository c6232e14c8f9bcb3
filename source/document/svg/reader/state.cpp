/*
 * Brings an svg_state up to date with the attributes of one element, so that the caller can pass
 * in what was inherited and draw with what comes out. svg_read_presentation does most of the work:
 * the font size is settled before the pen, because svg_state::length measures em and ex by it. A
 * transform or colour that throws is contained and leaves the inherited value standing. The
 * viewport functions feed their results into warnings, and the viewport size also into the state.
 */
#include "document/svg/reader/state.h"

#include "kelvo/error.h"
#include "runtime/error.h"

#include <cmath>

namespace kx {
namespace {

constexpr float default_miter_limit = 4;

template <class Value>
struct Keyword {
    std::string_view name;
    Value value;
};

constexpr Keyword<bool> fill_rules[] = {{"nonzero", false}, {"evenodd", true}};
constexpr Keyword<kx_linecap> line_caps[] = {
    {"butt", KX_LINECAP_BUTT}, {"round", KX_LINECAP_ROUND}, {"square", KX_LINECAP_SQUARE}};
constexpr Keyword<kx_linejoin> line_joins[] = {
    {"miter", KX_LINEJOIN_MITER}, {"round", KX_LINEJOIN_ROUND}, {"bevel", KX_LINEJOIN_BEVEL}};

/// An unknown keyword leaves `value` as it is.
template <class Value, size_t count>
void read_keyword(const char *text, const Keyword<Value> (&keywords)[count], Value &value, Value absent)
{
    // Callers choose what absence means: the pen passes a default, while fill-rule passes its
    // current value and so inherits.
    if (!text)
        value = absent;
    else if (const auto *found = std::ranges::find(keywords, text, &Keyword<Value>::name); found != keywords + count)
        value = found->value;
}

// The diagonal is the root mean square of the two sides, about 707.7 for 612 by 792, so a stroke
// width of 10% comes to about 70.8.
float percentage_base(Extent extent)
{
    if (extent == Extent::diagonal)
        return std::sqrt((svg_default_width * svg_default_width + svg_default_height * svg_default_height) / 2);
    return extent == Extent::horizontal ? svg_default_width : svg_default_height;
}

void read_opacity(const char *text, float &opacity)
{
    if (text)
        opacity = svg_read_number_clamped(text, 0, 1, opacity);
}

/// Paint servers and currentColor are not drawn, and are ignored as other values that cannot be read.
void read_paint(kx_context *ctx, const char *name, const char *color, const char *opacity, SvgPaint &paint)
{
    if (color) {
        // `is_set` changes only after the colour has been read, so a throw leaves both fields as
        // inherited. With "none" the old colour stays, but is switched off.
        const auto read = [&] {
            const bool is_set = color != std::string_view{"none"};
            if (is_set)
                paint.color = svg_read_color(ctx, color);
            paint.is_set = is_set;
        };
        contain(ctx, read, ignoring_attribute, name, what_failed);
    }
    // Outside the contained part, so the opacity counts even where the colour was ignored.
    read_opacity(opacity, paint.opacity);
}

/// Unlike the paints, the pen starts afresh in every element unless it says "inherit".
void read_pen(kx_xml *element, svg_state &state)
{
    const auto read_size = [&](const char *attribute, float &size, float absent) {
        const char *text = kx_xml_att(element, attribute);
        if (!text || text != std::string_view{"inherit"})
            size = state.length(element, attribute, Extent::diagonal, absent);
    };
    kx_stroke_state &pen = state.stroke;
    read_size("stroke-width", pen.line_width, 1);
    read_size("stroke-miterlimit", pen.miter_limit, default_miter_limit);
    read_keyword(kx_xml_att(element, "stroke-linejoin"), line_joins, pen.line_join, KX_LINEJOIN_MITER);
    read_keyword(kx_xml_att(element, "stroke-linecap"), line_caps, pen.start_cap, KX_LINECAP_BUTT);
    // One attribute governs all three caps. "inherit" is not among the keywords, so it leaves the
    // inherited start cap, which is then copied to the others.
    pen.dash_cap = pen.end_cap = pen.start_cap;
}

} // namespace

float svg_state::length(kx_xml *element, const char *attribute, Extent extent, float absent) const
{
    const char *text = kx_xml_att(element, attribute);
    // `absent` stands in for a missing attribute only, not for one with odd text.
    return text ? svg_read_length(text, percentage_base(extent), fontsize) : absent;
}

void svg_read_presentation(kx_context *ctx, kx_xml *element, svg_state &state)
{
    const auto attribute = [&](const char *name) { return kx_xml_att(element, name); };
    if (const char *text = attribute("transform"))
        contain(
            ctx, [&] { state.transform = svg_read_transform(ctx, text, state.transform); }, ignoring_attribute,
            "transform", what_failed);
    // Both percentages and em refer to the inherited size, which is still in place while the
    // arguments are evaluated: from 12, "150%" gives 18.
    if (const char *text = attribute("font-size"))
        state.fontsize = svg_read_length(text, state.fontsize, state.fontsize);
    read_opacity(attribute("opacity"), state.opacity);
    read_paint(ctx, "fill", attribute("fill"), attribute("fill-opacity"), state.fill_paint);
    read_keyword(attribute("fill-rule"), fill_rules, state.fill_even_odd, state.fill_even_odd);
    read_paint(ctx, "stroke", attribute("stroke"), attribute("stroke-opacity"), state.stroke_paint);
    read_pen(element, state);
}

void svg_read_viewport(kx_context *ctx, kx_xml *element, svg_state &state)
{
    const float x = state.length(element, "x", Extent::horizontal);
    const float y = state.length(element, "y", Extent::vertical);
    state.viewport_w = state.length(element, "width", Extent::horizontal, state.viewport_w);
    state.viewport_h = state.length(element, "height", Extent::vertical, state.viewport_h);
    kx_warn(ctx, "push viewport: %g %g %g %g", x, y, state.viewport_w, state.viewport_h);
}

void svg_read_viewbox(kx_context *ctx, kx_xml *element)
{
    if (const char *text = kx_xml_att(element, "viewBox")) {
        // Zeroed, as the scan may stop before it has filled all four.
        float box[4]{};
        svg_scan_numbers(box, text);
        kx_warn(ctx, "push viewbox: %g %g %g %g", box[0], box[1], box[2], box[3]);
    }
}

} // namespace kx
