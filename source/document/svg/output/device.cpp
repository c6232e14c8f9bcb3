// The SVG device: the frame of the file, paths, clips, masks, groups and layers.

#include "document/svg/output/device.h"

#include "document/devices/device.h"
#include "document/xml_escape.h"
#include "kelvo/svg.h"

namespace kx::svg {
namespace {

// Leaves the svg element open; svg_dev_close_device writes its end tag. The viewBox repeats the
// size in points, which makes one user unit one point, so matrices and coordinates can be written
// as they come.
void write_head(kx_context *ctx, kx_output *out, float width, float height)
{
    kx_write_printf(ctx, out,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                    " version=\"1.1\" width=\"%gpt\" height=\"%gpt\" viewBox=\"0 0 %g %g\">\n",
                    width, height, width, height);
}

// The transform attribute scales the pen along with the path, so the stroke state is written in
// the path's own units, with the default expansion of 1.
void write_stroked_path(kx_context *ctx, kx_output *out, const kx_path *path, const kx_stroke_state &stroke,
                        kx_matrix ctm, Paint paint)
{
    kx_write_string(ctx, out, "<path");
    write_transform(ctx, out, ctm);
    write_stroke_state(ctx, out, stroke);
    write_stroke_color(ctx, out, paint);
    write_path_data(ctx, out, path);
    kx_write_string(ctx, out, "/>\n");
}

void svg_dev_fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    const Paint paint = paint_of(ctx, colorspace, color, alpha, color_params);
    kx_output *out = svg_of(dev).out();
    kx_write_string(ctx, out, "<path");
    write_transform(ctx, out, ctm);
    write_path_data(ctx, out, path);
    write_fill(ctx, out, paint);
    // Nonzero is SVG's default rule, so only even-odd needs an attribute.
    kx_write_string(ctx, out, even_odd ? " fill-rule=\"evenodd\"/>\n" : "/>\n");
}

void svg_dev_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *color_params)
{
    const Paint paint = paint_of(ctx, colorspace, color, alpha, color_params);
    write_stroked_path(ctx, svg_of(dev).out(), path, *stroke, ctm, paint);
}

void svg_dev_clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect)
{
    kx_svg_device &svg = svg_of(dev);
    const int id = svg.next_id++;
    // The lambda asks for svg.out() itself, because opening a definition may set up another output
    // in the nesting, and a pointer fetched beforehand could be the wrong one.
    svg.nesting.define(ctx, "</clipPath>\n", [&] {
        svg.print(ctx, "<clipPath id=\"cp%d\">\n<path", id);
        write_transform(ctx, svg.out(), ctm);
        write_path_data(ctx, svg.out(), path);
        svg.print(ctx, even_odd ? " clip-rule=\"evenodd\"/>\n" : "/>\n");
    });
    // This group stays open, so that what is drawn next falls inside the clip, until pop_clip
    // reaches svg_dev_end_group.
    svg.nesting.open(ctx, Element::group, "</g>\n");
    svg.print(ctx, "<g clip-path=\"url(#cp%d)\">\n", id);
}

void svg_dev_clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect)
{
    kx_svg_device &svg = svg_of(dev);
    // An SVG clipPath takes only the geometry of its shapes and ignores their strokes, so a stroke
    // has to clip through a mask. White has full luminance and lets everything through where the
    // pen passes.
    clip_by_mask(ctx, svg, kx_bound_path(ctx, path, stroke, ctm),
                 [&] { write_stroked_path(ctx, svg.out(), path, *stroke, ctm, white); });
}

void svg_dev_begin_mask(kx_context *ctx, kx_device *dev, kx_rect, int, kx_colorspace *, const float *,
                        const kx_color_params *)
{
    kx_svg_device &svg = svg_of(dev);
    const int id = svg.next_id++;
    // The id travels with the open element as its number, which is how svg_dev_end_mask learns it.
    // What the device draws until then becomes the content of the mask.
    svg.nesting.open(ctx, Element::mask, "</mask>\n", id);
    svg.print(ctx, "<mask id=\"ma%d\">\n", id);
}

void svg_dev_end_mask(kx_context *ctx, kx_device *dev)
{
    kx_svg_device &svg = svg_of(dev);
    // The argument is evaluated first, so the mask has its end tag before the group that refers to
    // it is begun.
    open_masked_group(ctx, svg, svg.nesting.close(ctx, Element::mask));
}

void svg_dev_begin_group(kx_context *ctx, kx_device *dev, kx_rect, kx_colorspace *, int, int, int, float alpha)
{
    kx_svg_device &svg = svg_of(dev);
    svg.nesting.open(ctx, Element::group, "</g>\n");
    svg.print(ctx, "<g");
    // The opacity sits on the g, so the group fades as a whole and overlapping shapes inside it do
    // not show through one another.
    write_opacity(ctx, svg.out(), "opacity", alpha);
    svg.print(ctx, ">\n");
}

// Fills both the end_group and the pop_clip slot, since clips, masks in use and groups are all
// open as Element::group. The nesting finds the g to close.
void svg_dev_end_group(kx_context *ctx, kx_device *dev)
{
    svg_of(dev).nesting.close_group(ctx);
}

void svg_dev_begin_layer(kx_context *ctx, kx_device *dev, const char *name)
{
    kx_svg_device &svg = svg_of(dev);
    // begin_layer records the element before the tag is printed, since it is called for the
    // argument. The name lands inside a quoted attribute and so must be escaped.
    svg.print(ctx, "<g id=\"Layer-%d\" data-name=\"", svg.nesting.begin_layer(ctx));
    write_xml_text(ctx, svg.out(), name);
    svg.print(ctx, "\">\n");
}

void svg_dev_end_layer(kx_context *ctx, kx_device *dev)
{
    svg_of(dev).nesting.end_layer(ctx);
}

void svg_dev_close_device(kx_context *ctx, kx_device *dev)
{
    // Layer calls still reach a closed device, and nothing may follow the end of the file.
    dev->begin_layer = nullptr;
    dev->end_layer = nullptr;
    kx_svg_device &svg = svg_of(dev);
    // Elements that are still open must get their end tags before the root gets its own.
    svg.nesting.close_all(ctx);
    svg.print(ctx, "</svg>\n");
}

void svg_dev_drop_device(kx_context *ctx, kx_device *dev)
{
    kx_svg_device &svg = svg_of(dev);
    // The keys of these two tables hold references, which have to be dropped while the tables can
    // still be walked. Glyphs and tiles hold plain values and need only their storage released.
    for (const auto &font : svg.fonts)
        kx_drop_font(ctx, font.key);
    for (const auto &image : svg.images)
        kx_drop_image(ctx, image.key);
    svg.fonts.release(ctx);
    svg.images.release(ctx);
    svg.glyphs.release(ctx);
    svg.tiles.release(ctx);
    svg.nesting.release(ctx);
}

void set_slots(kx_device &dev)
{
    dev.close_device = svg_dev_close_device;
    dev.drop_device = svg_dev_drop_device;
    dev.fill_path = svg_dev_fill_path;
    dev.stroke_path = svg_dev_stroke_path;
    dev.clip_path = svg_dev_clip_path;
    dev.clip_stroke_path = svg_dev_clip_stroke_path;
    dev.pop_clip = svg_dev_end_group;
    dev.begin_mask = svg_dev_begin_mask;
    dev.end_mask = svg_dev_end_mask;
    dev.begin_group = svg_dev_begin_group;
    dev.end_group = svg_dev_end_group;
    dev.begin_layer = svg_dev_begin_layer;
    dev.end_layer = svg_dev_end_layer;
    set_text_slots(dev);
    set_image_slots(dev);
    set_tile_slots(dev);
}

} // namespace

void open_masked_group(kx_context *ctx, kx_svg_device &svg, int id)
{
    svg.nesting.open(ctx, Element::group, "</g>\n");
    svg.print(ctx, "<g mask=\"url(#ma%d)\">\n", id);
}

// The id is taken before `draw` runs, as `draw` may draw ids from the same counter. User space
// units make the numbers mean the coordinates of `bounds`, where SVG's default would read them as
// fractions of the masked object's box. Bounds from (10, 20) to (110, 70) give x 10, y 20, width
// 100 and height 50.
void clip_by_mask(kx_context *ctx, kx_svg_device &svg, kx_rect bounds, FunctionRef<void()> draw)
{
    const int id = svg.next_id++;
    svg.nesting.define(ctx, "</mask>\n", [&] {
        svg.print(ctx,
                  "<mask id=\"ma%d\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\""
                  " maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\">\n",
                  id, bounds.x0, bounds.y0, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
        draw();
    });
    open_masked_group(ctx, svg, id);
}

} // namespace kx::svg

kx_device *kx_new_svg_device(kx_context *ctx, kx_output *out, float page_width, float page_height,
                             kx_svg_text_format text_format, int reuse_images)
{
    // The Ref owns the device until release() hands it to the caller, so an error while the head
    // is written drops it.
    kx::Ref dev{ctx, kx::new_device<kx::svg::kx_svg_device>(ctx)};
    kx::svg::write_head(ctx, out, page_width, page_height);
    kx::svg::set_slots(*dev);
    dev->hints |= KX_DEVHINT_TRACK_SCOPES;
    dev->text_as_text = text_format == KX_SVG_TEXT_AS_TEXT;
    dev->reuse_images = reuse_images != 0;
    dev->page = {0, 0, page_width, page_height};
    // The device's out() comes from the nesting, so this must precede any drawing call. write_head
    // runs earlier and is therefore given `out` directly.
    dev->nesting.start(out);
    return dev.release();
}
