// Painting shades. The triangles of a shade with a function are painted with the function's parameter instead of a
// colour, and that picture is then looked up in a palette.

#include "kelvo/draw.h"

#include "graphics/color/conversion/converter.h"
#include "render/paint/gouraud.h"
#include "render/paint/span.h"
#include "render/refs.h"
#include "runtime/vector.h"

namespace kx {
namespace {

/// What the callbacks of kx_process_shade work on.
struct Canvas {
    kx_pixmap &pixmap;
    kx_irect box;
    // Zeroed here and set up by paint_colors alone; the palette path leaves it so, since
    // prepare_parameter never uses it.
    kx_color_converter converter{};
};

void fill_triangle(kx_context *, void *arg, kx_vertex *a, kx_vertex *b, kx_vertex *c)
{
    const auto &canvas = *static_cast<Canvas *>(arg);
    kx_fill_gouraud_triangle(canvas.pixmap, canvas.box, *a, *b, *c);
}

// Scales the parameter to the 0 to 255 that the triangle filler takes, as the single gray
// component: 0.2 becomes 51, which look_up_row later uses as the index of a palette entry.
void prepare_parameter(kx_context *, void *, kx_vertex *vertex, const float *input)
{
    vertex->c[0] = input[0] * 255;
}

void prepare_color(kx_context *ctx, void *arg, kx_vertex *vertex, const float *input)
{
    auto &canvas = *static_cast<Canvas *>(arg);
    const std::span color{vertex->c, static_cast<size_t>(format_of(canvas.pixmap).colors)};
    // Components that the converter does not write stay zero, as do all of them when the
    // destination has no colorspace.
    std::ranges::fill(color, 0.0f);
    if (canvas.pixmap.colorspace)
        canvas.converter.convert(ctx, &canvas.converter, color.data(), input);
    for (float &value : color)
        value *= 255;
}

/// One call of kx_paint_shade.
struct ShadePainter {
    kx_context *ctx;
    kx_shade &shade;
    kx_colorspace *source_space;
    kx_matrix ctm;
    kx_pixmap &dest;
    const kx_color_params *params;
    // Already clipped to `dest`, and not empty by the time either paint method runs.
    kx_irect box;

    void paint_colors() const;
    void paint_through_palette(kx_overprint_mask overprint) const;
    Ref<kx_pixmap> converted_palette() const;
    Ref<kx_pixmap> palette_by_colorant_names() const;
};

void ShadePainter::paint_colors() const
{
    Canvas canvas{dest, box};
    // Declared before the converter is set up, so that it runs however the function is left.
    // Without a destination colorspace it gets the converter still zeroed.
    const Defer finish{[&] { kx_fin_cached_color_converter(ctx, &canvas.converter); }};
    if (dest.colorspace)
        kx_init_cached_color_converter(ctx, &canvas.converter, nullptr, dest.colorspace, source_space, params);
    kx_process_shade(ctx, &shade, ctm, prepare_color, fill_triangle, &canvas);
}

/// A palette is a row of premultiplied pixels with the destination's colour components, one for each sample.
Ref<kx_pixmap> ShadePainter::converted_palette() const
{
    Ref palette{ctx, kx_new_pixmap(ctx, dest.colorspace, KX_SHADE_SAMPLES, 1, dest.seps, 1)};
    kx_color_converter converter{};
    const Defer finish{[&] { kx_drop_color_converter(ctx, &converter); }};
    if (dest.colorspace)
        kx_find_color_converter(ctx, &converter, nullptr, dest.colorspace, source_space, params);

    // All samples convert at once: the colour engine takes many colours in one pass far faster than one by one.
    const auto n = static_cast<size_t>(palette->n);
    Vector<float> colors{ctx, size_t{KX_SHADE_SAMPLES} * n};
    if (dest.colorspace)
        convert_colors(ctx, converter, colors.data(), n, shade.sample_table[0], std::size(shade.sample_table[0]),
                       KX_SHADE_SAMPLES);
    // A sample's alpha follows its source components, so their count is its index. In the output
    // it is the last of n values: with four colours and alpha, n is 5 and sample 2 has its alpha
    // at 2 * 5 + 4 = 14. This comes after the conversion, which steps over that slot by its stride
    // of n.
    const int alpha = kx_colorspace_n(ctx, source_space);
    for (size_t i = 0; i < KX_SHADE_SAMPLES; ++i)
        colors[i * n + n - 1] = shade.sample_table[i][alpha];
    std::ranges::transform(colors, palette->samples, sample_from_unit);
    // The span compositor expects its source colours to be premultiplied.
    kx_premultiply_pixmap(ctx, palette.get());
    return palette;
}

/// The colorants of a Separation or DeviceN space go to the destination's spots where it has them.
Ref<kx_pixmap> ShadePainter::palette_by_colorant_names() const
{
    // One pixel for each sample in the source space itself, its colorants unconverted. Full alpha
    // makes the bytes premultiplied as they stand.
    const Ref tints{ctx, kx_new_pixmap(ctx, source_space, KX_SHADE_SAMPLES, 1, nullptr, 1)};
    uint8_t *pixel = tints->samples;
    for (const auto &sample : shade.sample_table) {
        pixel = std::transform(sample, sample + tints->n - 1, pixel, sample_from_unit);
        *pixel++ = 255;
    }
    return {ctx, kx_clone_pixmap_area_with_different_seps(ctx, tints.get(), nullptr, dest.colorspace, dest.seps, params,
                                                          nullptr)};
}

/// Turns pairs of parameter and coverage, which is all or nothing, into pixels of the palette.
void look_up_row(uint8_t *__restrict out, const uint8_t *__restrict parameters, int width, const kx_pixmap &palette)
{
    // An uncommon pixel size arrives as 0, and the size is then read from the palette at run time.
    with_pixel_size(palette.n, [&]<int Size>(std::integral_constant<int, Size>) {
        const int size = Size ? Size : palette.n;
        const uint8_t *entries = palette.samples;
        for (int x = 0; x < width; ++x, parameters += 2, out += size) {
            // Parameter 10 with four-byte entries copies from byte 40. Unpainted pixels must be
            // zeroed, as the row buffer still holds the row before.
            if (parameters[1] != 0)
                std::copy_n(entries + parameters[0] * size, size, out);
            else
                std::fill_n(out, size, 0);
        }
    });
}

void ShadePainter::paint_through_palette(kx_overprint_mask overprint) const
{
    // Gray plus alpha, two bytes a pixel. Triangles overwrite each other here, so where they
    // overlap the destination is composited once, with the last one's parameter.
    const Ref parameters{ctx, kx_new_pixmap_with_bbox(ctx, kx_device_gray(ctx), box, nullptr, 1)};
    // Alpha 0 marks the pixels that no triangle reaches.
    kx_clear_pixmap(ctx, parameters.get());
    Canvas canvas{*parameters, box};
    kx_process_shade(ctx, &shade, ctm, prepare_parameter, fill_triangle, &canvas);

    const bool by_name = dest.colorspace && kx_colorspace_is_device_n(ctx, source_space);
    const Ref palette = by_name ? palette_by_colorant_names() : converted_palette();
    const PixelFormat format = format_of(dest, overprint);
    // The compositor steps through its source by the destination's colours plus an alpha, whether
    // or not the destination has alpha itself; a palette of another size would put it out of step.
    if (palette->n != format.colors + 1)
        return;

    Vector<uint8_t> colors{ctx, size_product(ctx, parameters->w, palette->n)};
    // Never null, as the alpha passed is 255.
    const kx_composite_span_fn composite = kx_pick_composite_span_fn(format, true, 255);
    const auto paint_row = [&](int width, uint8_t *to, const uint8_t *from) {
        look_up_row(colors.data(), from, width, *palette);
        composite(to, colors.data(), width, 255, format);
    };
    // The pixmaps' order gives paint_row its `to` and `from`. The overlap is no wider than
    // `parameters`, so a row fits in `colors`.
    for_each_row(box, paint_row, dest, *parameters);
}

} // namespace
} // namespace kx

void kx_paint_shade(kx_context *ctx, kx_shade *shade, kx_colorspace *override_cs, kx_matrix ctm, kx_pixmap *dest,
                    const kx_color_params *params, kx_irect box, const kx_overprint_mask *overprint)
{
    // The triangle filler takes no more components than this, and prepare_color writes one value
    // for each into the vertex.
    if (kx::format_of(*dest).colors > KX_MAX_COLORS)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many color components to paint a shading");

    const kx::ShadePainter painter{.ctx = ctx,
                                   .shade = *shade,
                                   .source_space = override_cs ? override_cs : shade->colorspace,
                                   .ctm = kx_concat(shade->matrix, ctm),
                                   .dest = *dest,
                                   .params = params,
                                   .box = kx::overlap(box, *dest)};
    if (kx_is_empty_irect(painter.box))
        return;
    if (shade->use_function)
        painter.paint_through_palette(overprint ? *overprint : 0);
    else
        painter.paint_colors();
}
