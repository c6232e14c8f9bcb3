// Images as data URIs (RFC 2397), for HTML and SVG output.

#include "document/refs.h"
#include "kelvo/convenience.h"
#include "kelvo/raster_formats.h"

namespace {

void write_payload(kx_context *ctx, kx_output *out, const char *media_type, kx_buffer *file)
{
    kx_write_string(ctx, out, media_type);
    if (file)
        kx_write_base64_buffer(ctx, out, file, 1);
}

bool is_gray_or_rgb(kx_context *ctx, const kx_colorspace *colorspace)
{
    return colorspace && (kx_colorspace_is_gray(ctx, colorspace) || kx_colorspace_is_rgb(ctx, colorspace));
}

} // namespace

void kx_write_image_as_data_uri(kx_context *ctx, kx_output *out, kx_image *image)
{
    // A decode array or a colour key changes the samples in a way that the stored file knows nothing of.
    const kx_compressed_buffer *stored = kx_compressed_image_buffer(ctx, image);
    const bool shows_as_stored = stored && !image->decode_set && !image->color_key_set;
    const kx_image_type type = shows_as_stored ? stored->params.type : KX_IMAGE_TYPE_UNKNOWN;

    if (type == KX_IMAGE_TYPE_JPEG && is_gray_or_rgb(ctx, image->colorspace))
        return write_payload(ctx, out, "image/jpeg;base64,", stored->buffer);

    const auto png = type == KX_IMAGE_TYPE_PNG ? kx::share(ctx, stored->buffer)
                                               : kx::Ref{ctx, kx_new_buffer_from_image_as_png(ctx, image, nullptr)};
    write_payload(ctx, out, "image/png;base64,", png.get());
}
