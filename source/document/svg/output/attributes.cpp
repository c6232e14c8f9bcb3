/*
 * Writes paints, transforms, opacities, path data and pen settings as SVG attributes into a tag
 * that the caller has begun and will end. A colour first goes through paint_of, and the Paint it
 * gives is then handed to write_fill or write_stroke_color. Path data comes from walking the path
 * with a table of callbacks. Nothing is remembered between calls, so the caller answers for
 * writing no attribute twice.
 */
#include "document/svg/output/attributes.h"

#include "support/checked.h"

#include <algorithm>
#include <iterator>

namespace kx::svg {
namespace {

void write_moveto(kx_context *ctx, void *out, float x, float y)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out), "M %g %g ", x, y);
}

void write_lineto(kx_context *ctx, void *out, float x, float y)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out), "L %g %g ", x, y);
}

void write_curveto(kx_context *ctx, void *out, float x1, float y1, float x2, float y2, float x3, float y3)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out), "C %g %g %g %g %g %g ", x1, y1, x2, y2, x3, y3);
}

void write_closepath(kx_context *ctx, void *out)
{
    kx_write_string(ctx, static_cast<kx_output *>(out), "Z ");
}

// The entries are matched to the fields of kx_path_walker by position. The `out` given to
// kx_walk_path comes back to the writers as a void pointer, so it must point to a kx_output.
constexpr kx_path_walker path_writer = {
    write_moveto, write_lineto, write_curveto, write_closepath, nullptr, nullptr, nullptr, nullptr,
};

const char *name_of(kx_linecap cap)
{
    if (cap == KX_LINECAP_ROUND)
        return "round";
    return cap == KX_LINECAP_SQUARE ? "square" : "butt";
}

// SVG 1.1 has only these three joins, so both miter kinds, and any value not tested here, become
// miter.
const char *name_of(kx_linejoin join)
{
    if (join == KX_LINEJOIN_ROUND)
        return "round";
    return join == KX_LINEJOIN_BEVEL ? "bevel" : "miter";
}

// The loop writes the opening quote together with the first dash, so dash_len must be at least 1.
// Dashes of 6 and 3 under an expansion of 2 come out as "3,1.5".
void write_dashes(kx_context *ctx, kx_output *out, const kx_stroke_state &stroke, float expansion)
{
    const float *dashes = stroke.dash_list;
    kx_write_string(ctx, out, " stroke-dasharray=");
    for (int i = 0; i < stroke.dash_len; ++i)
        kx_write_printf(ctx, out, "%c%g", i == 0 ? '"' : ',', dashes[i] / expansion);
    kx_write_byte(ctx, out, '"');
    if (stroke.dash_phase != 0)
        kx_write_printf(ctx, out, " stroke-dashoffset=\"%g\"", stroke.dash_phase / expansion);
}

} // namespace

Paint paint_of(kx_context *ctx, kx_colorspace *colorspace, const float *color, float alpha,
               const kx_color_params *color_params)
{
    if (!colorspace)
        return {std::nullopt, alpha};
    float components[3];
    if (colorspace == kx_device_rgb(ctx))
        std::copy_n(color, std::size(components), components);
    else
        kx_convert_color(ctx, color_params, nullptr, kx_device_rgb(ctx), components, colorspace, color);

    unsigned rgb = 0;
    // Red goes in first and ends up in the top byte. Adding 0.5 rounds to the nearest step: a
    // component of 0.5 gives 127.5 + 0.5 = 128, or 0x80.
    for (const float component : components)
        rgb = rgb << 8 | saturate<uint8_t>(component * 255 + 0.5f);
    return {rgb, alpha};
}

void write_transform(kx_context *ctx, kx_output *out, kx_matrix matrix)
{
    const auto [a, b, c, d, e, f] = matrix;
    if (a != 1 || b != 0 || c != 0 || d != 1 || e != 0 || f != 0)
        kx_write_printf(ctx, out, " transform=\"matrix(%g,%g,%g,%g,%g,%g)\"", a, b, c, d, e, f);
}

void write_opacity(kx_context *ctx, kx_output *out, const char *attribute, float alpha)
{
    if (alpha != 1)
        kx_write_printf(ctx, out, " %s=\"%g\"", attribute, alpha);
}

void write_path_data(kx_context *ctx, kx_output *out, const kx_path *path)
{
    kx_write_string(ctx, out, " d=\"");
    kx_walk_path(ctx, path, &path_writer, out);
    kx_write_byte(ctx, out, '"');
}

void write_fill(kx_context *ctx, kx_output *out, Paint paint)
{
    if (!paint.rgb)
        kx_write_string(ctx, out, " fill=\"none\"");
    else if (*paint.rgb != 0) // Black is the default, and lets a glyph's symbol take the colour of its use.
        kx_write_printf(ctx, out, " fill=\"#%06x\"", *paint.rgb);
    write_opacity(ctx, out, "fill-opacity", paint.alpha);
}

void write_stroke_color(kx_context *ctx, kx_output *out, Paint paint)
{
    // SVG fills a shape in black unless told otherwise, so a stroked one has to say that it has no
    // fill.
    if (paint.rgb)
        kx_write_printf(ctx, out, " fill=\"none\" stroke=\"#%06x\"", *paint.rgb);
    else
        kx_write_string(ctx, out, " fill=\"none\" stroke=\"none\"");
    write_opacity(ctx, out, "stroke-opacity", paint.alpha);
}

void write_stroke_state(kx_context *ctx, kx_output *out, const kx_stroke_state &stroke, float expansion)
{
    // Widths and dashes are divided by the expansion, so 0 is taken as 1. With an expansion of 4,
    // a width of 2 is written as 0.5 and a hairline as 0.25.
    if (expansion == 0)
        expansion = 1;
    // SVG has no hairlines: a width of 0 would draw nothing.
    const float width = stroke.line_width == 0 ? 1 : stroke.line_width;
    kx_write_printf(ctx, out, " stroke-width=\"%g\" stroke-linecap=\"%s\"", width / expansion,
                    name_of(stroke.start_cap));
    if (stroke.dash_len > 0)
        write_dashes(ctx, out, stroke, expansion);
    // The limit is a ratio, so the expansion does not touch it.
    if (stroke.line_join == KX_LINEJOIN_MITER || stroke.line_join == KX_LINEJOIN_MITER_XPS)
        kx_write_printf(ctx, out, " stroke-miterlimit=\"%g\"", stroke.miter_limit);
    kx_write_printf(ctx, out, " stroke-linejoin=\"%s\"", name_of(stroke.line_join));
}

} // namespace kx::svg
