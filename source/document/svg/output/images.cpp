// The SVG device: images, and shadings, which become images.

#include "document/svg/output/device.h"
#include "kelvo/convenience.h"
#include "kelvo/draw.h"
#include "kelvo/raster_formats.h"

namespace kx::svg {
namespace {

/// The body of the image's data URI, or nothing if the page has its symbol already. It is made ahead of any markup,
/// so that a broken image leaves no element half written.
Ref<kx_buffer> encode_if_new(kx_context *ctx, kx_svg_device &svg, kx_image *image)
{
    // svg_dev_send_image adds to this table only when images are reused; otherwise it needs the
    // data on each call.
    if (svg.images.contains(image))
        return {};
    Ref uri{ctx, kx_new_buffer(ctx, 0)};
    const Ref out{ctx, kx_new_output_with_buffer(ctx, uri.get())};
    kx_write_image_as_data_uri(ctx, out.get(), image);
    // Closing the output completes the data in the buffer, which is returned and outlives it.
    kx_close_output(ctx, out.get());
    return uri;
}

void write_image_element(kx_context *ctx, kx_svg_device &svg, const kx_image &image, kx_buffer *uri)
{
    unsigned char *data;
    const size_t size = kx_buffer_storage(ctx, uri, &data);
    svg.print(ctx, "<image width=\"%d\" height=\"%d\" xlink:href=\"data:", image.w, image.h);
    kx_write_data(ctx, svg.out(), data, size);
    svg.print(ctx, "\"/>\n");
}

void define_image(kx_context *ctx, kx_svg_device &svg, kx_image *image, kx_buffer *uri)
{
    const int id = svg.next_id++;
    svg.nesting.define(ctx, "</symbol>\n", [&] {
        svg.print(ctx, "<symbol id=\"im%d\" viewBox=\"0 0 %d %d\">\n", id, image->w, image->h);
        write_image_element(ctx, svg, *image, uri);
    });
    // The image is entered only once its symbol is complete, so a failure cannot leave an id
    // without a symbol. The reference keeps the address from being given to another image, which
    // would then be taken for this one. It is acquired after the insertion, so that a failing
    // insertion leaks nothing.
    svg.images.insert(ctx, image, id);
    kx_keep_image(ctx, image);
}

/// `uri` comes from encode_if_new.
void svg_dev_send_image(kx_context *ctx, kx_svg_device &svg, kx_image *image, kx_buffer *uri)
{
    if (!svg.reuse_images)
        return write_image_element(ctx, svg, *image, uri);
    // No data means that the image is in the table, so the lookup below finds an id in either
    // case.
    if (uri)
        define_image(ctx, svg, image, uri);
    svg.print(ctx, "<use xlink:href=\"#im%d\" x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"/>\n", *svg.images.find(image),
              image->w, image->h);
}

/// SVG measures an image in pixels, where a device has it fill the unit square.
kx_matrix pixel_matrix(const kx_image &image, kx_matrix ctm)
{
    // The scaling applies first. For an image 200 pixels wide under a matrix that scales by 50,
    // the right edge goes from 200 to 1 and then to 50.
    return kx_concat(kx_scale(1.0f / static_cast<float>(image.w), 1.0f / static_cast<float>(image.h)), ctm);
}

void place_image(kx_context *ctx, kx_svg_device &svg, kx_image *image, kx_buffer *uri, kx_matrix ctm, float alpha)
{
    // This g is not recorded in the nesting. That works because a symbol defined inside it closes
    // only down to the depth at which its own definition began.
    svg.print(ctx, "<g");
    write_opacity(ctx, svg.out(), "opacity", alpha);
    write_transform(ctx, svg.out(), pixel_matrix(*image, ctm));
    svg.print(ctx, ">\n");
    svg_dev_send_image(ctx, svg, image, uri);
    svg.print(ctx, "</g>\n");
}

// Unlike clip_by_mask, this opens no group, and leaves it to the caller to apply the mask. `draw`
// may define an image symbol, which takes a further id and nests a second definition in this one.
int define_mask(kx_context *ctx, kx_svg_device &svg, FunctionRef<void()> draw)
{
    const int id = svg.next_id++;
    svg.nesting.define(ctx, "</mask>\n", [&] {
        svg.print(ctx, "<mask id=\"ma%d\">\n", id);
        draw();
    });
    return id;
}

void svg_dev_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                        const kx_color_params *)
{
    kx_svg_device &svg = svg_of(dev);
    const auto uri = encode_if_new(ctx, svg, image);
    place_image(ctx, svg, image, uri.get(), ctm, alpha);
}

void svg_dev_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                             const float *color, float alpha, const kx_color_params *color_params)
{
    kx_svg_device &svg = svg_of(dev);
    const Paint paint = paint_of(ctx, colorspace, color, alpha, color_params);
    const auto uri = encode_if_new(ctx, svg, image);
    // The image serves as the mask of a rectangle in the paint's colour. Mask content uses the
    // coordinates of the element it is applied to, so the rectangle's transform places both, and
    // the image is sent without one.
    const int id = define_mask(ctx, svg, [&] { svg_dev_send_image(ctx, svg, image, uri.get()); });
    svg.print(ctx, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"", image->w, image->h);
    write_fill(ctx, svg.out(), paint);
    write_transform(ctx, svg.out(), pixel_matrix(*image, ctm));
    svg.print(ctx, " mask=\"url(#ma%d)\"/>\n", id);
}

void svg_dev_clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect)
{
    kx_svg_device &svg = svg_of(dev);
    const auto uri = encode_if_new(ctx, svg, image);
    // The group that gets this mask has no transform, so here the image must carry the matrix
    // itself.
    const int id = define_mask(ctx, svg, [&] { place_image(ctx, svg, image, uri.get(), ctm, 1); });
    open_masked_group(ctx, svg, id);
}

void svg_dev_fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                        const kx_color_params *color_params)
{
    kx_svg_device &svg = svg_of(dev);
    const kx_rect bounds = kx_intersect_rect(kx_bound_shade(ctx, shade, ctm), kx_device_current_scissor(ctx, dev));
    // A shading without limits is cut to the page, as a pixmap needs a finite box.
    const kx_irect box = kx_round_rect(kx_is_infinite_rect(bounds) ? svg.page : bounds);
    if (kx_is_empty_irect(box))
        return;

    // The pixmap has an alpha channel and starts out cleared, so places that the shading does not
    // paint stay transparent.
    const Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx), box, nullptr, 1)};
    kx_clear_pixmap(ctx, pixmap.get());
    kx_paint_shade(ctx, shade, nullptr, ctm, pixmap.get(), color_params, box, nullptr);
    // The PNG is made before any markup, so giving up here leaves no open tag.
    const Ref png{ctx, kx_new_buffer_from_pixmap_as_png(ctx, pixmap.get(), color_params)};
    if (!png)
        return;

    if (alpha != 1)
        svg.print(ctx, "<g opacity=\"%g\">\n", alpha);
    // The shading was painted under the matrix already, so the image is placed at the pixmap's own
    // position with no transform.
    svg.print(ctx, "<image x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" xlink:href=\"data:image/png;base64,", pixmap->x,
              pixmap->y, pixmap->w, pixmap->h);
    kx_write_base64_buffer(ctx, svg.out(), png.get(), 1);
    svg.print(ctx, alpha != 1 ? "\"/>\n</g>\n" : "\"/>\n");
}

} // namespace

void set_image_slots(kx_device &dev)
{
    dev.fill_shade = svg_dev_fill_shade;
    dev.fill_image = svg_dev_fill_image;
    dev.fill_image_mask = svg_dev_fill_image_mask;
    dev.clip_image_mask = svg_dev_clip_image_mask;
}

} // namespace kx::svg
