// The input is an image file of any format. It is decoded whole, or in part at a reduced size.
#include "harness.h"
#include "targets.h"

namespace kx::fuzz {
namespace {

constexpr size_t signature_size = 8;

void decode_corner(kx_context *ctx, kx_image *image)
{
    constexpr float drawn_size = 16;
    const kx_irect corner{image->w / 2, image->h / 2, image->w, image->h};
    kx_matrix ctm = kx_scale(drawn_size, drawn_size);
    kx_drop_pixmap(ctx, kx_get_pixmap_from_image(ctx, image, &corner, &ctm, nullptr, nullptr));
}

void decode_last_subimage(kx_context *ctx, Bytes file, auto count_subimages, auto load_subimage)
{
    const int count = count_subimages(ctx, file.data(), file.size());
    if (count > 1)
        kx_drop_pixmap(ctx, load_subimage(ctx, file.data(), file.size(), count - 1));
}

void decode_subimages(kx_context *ctx, Bytes file)
{
    const kx_image_type type = kx_recognize_image_format(ctx, file.data());
    if (type == KX_IMAGE_TYPE_TIFF)
        decode_last_subimage(ctx, file, kx_load_tiff_subimage_count, kx_load_tiff_subimage);
    else if (type == KX_IMAGE_TYPE_PNM)
        decode_last_subimage(ctx, file, kx_load_pnm_subimage_count, kx_load_pnm_subimage);
}

} // namespace

void targets::image(Bytes input)
{
    with_context([&](kx_context *ctx) {
        if (input.size() >= signature_size)
            tolerate(ctx, [&] { decode_subimages(ctx, input); });
        const Ref image{ctx, kx_new_image_from_buffer(ctx, as_buffer(ctx, input).get())};
        if (Choices{input}.flag())
            decode_corner(ctx, image.get());
        else
            kx_drop_pixmap(ctx, kx_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr));
    });
}

} // namespace kx::fuzz
