/*
 * Recognises an image file by its first eight bytes and pairs its format with the functions that
 * read it. To make an image, the data is matched to a format, the reader's load_info supplies the
 * size, resolution and colorspace, and the still encoded bytes are wrapped in a compressed image.
 * Pixels are decoded only when that image is asked for them, through the same table of readers or,
 * for JPEG, as a stream.
 */
#include "graphics/image/file_formats.h"

#include "graphics/refs.h"
#include "kelvo/image_readers.h"
#include "runtime/memory.h"
#include "support/bytes.h"

#include <algorithm>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The length of the longest signatures, and the number of bytes that kx_recognize_image_format
// looks at.
constexpr size_t signature_size = 8;

struct Signature {
    std::string_view start;
    kx_image_type type;
};

// The sv suffix keeps the zero bytes inside a signature, where a plain C string would cut "MM\0*"
// to "MM". No entry is the beginning of another, so their order does not matter.
constexpr Signature signatures[] = {
    {"\xFF\x4F"sv, KX_IMAGE_TYPE_JPX},  {"\0\0\0\x0CjP  "sv, KX_IMAGE_TYPE_JPX},
    {"\xFF\xD8"sv, KX_IMAGE_TYPE_JPEG}, {"\x89PNG\r\n\x1A\n"sv, KX_IMAGE_TYPE_PNG},
    {"II\xBC"sv, KX_IMAGE_TYPE_JXR},    {"II*\0"sv, KX_IMAGE_TYPE_TIFF},
    {"MM\0*"sv, KX_IMAGE_TYPE_TIFF},    {"GIF"sv, KX_IMAGE_TYPE_GIF},
    {"BM"sv, KX_IMAGE_TYPE_BMP},
};

// Fits kx_load_jpx, which takes a fourth argument, to the signature that the table needs.
kx_pixmap *load_jpx_file(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx_load_jpx(ctx, data, len, nullptr);
}

constexpr kx::ImageFileReader readers[] = {
    {KX_IMAGE_TYPE_BMP, kx_load_bmp, kx_load_bmp_info},    {KX_IMAGE_TYPE_GIF, kx_load_gif, kx_load_gif_info},
    {KX_IMAGE_TYPE_JPEG, kx_load_jpeg, kx_load_jpeg_info}, {KX_IMAGE_TYPE_JPX, load_jpx_file, kx_load_jpx_info},
    {KX_IMAGE_TYPE_JXR, kx_load_jxr, kx_load_jxr_info},    {KX_IMAGE_TYPE_PNG, kx_load_png, kx_load_png_info},
    {KX_IMAGE_TYPE_PNM, kx_load_pnm, kx_load_pnm_info},    {KX_IMAGE_TYPE_TIFF, kx_load_tiff, kx_load_tiff_info},
};

} // namespace

const kx::ImageFileReader *kx::find_image_file_reader(kx_image_type type)
{
    const auto *reader = std::ranges::find(readers, type, &ImageFileReader::type);
    return reader != std::end(readers) ? reader : nullptr;
}

kx_image_type kx_recognize_image_format(kx_context *, const unsigned char start[8])
{
    if (start[0] == 'P' && start[1] >= '1' && start[1] <= '7')
        return KX_IMAGE_TYPE_PNM;
    for (const Signature &signature : signatures) {
        if (kx::as_text({start, signature_size}).starts_with(signature.start))
            return signature.type;
    }
    return KX_IMAGE_TYPE_UNKNOWN;
}

kx_image *kx_new_image_from_buffer(kx_context *ctx, kx_buffer *buffer)
{
    // Shorter data is never matched, since the recogniser would read past its end; it is refused
    // like an unknown format.
    const bool has_signature = buffer->len >= signature_size;
    const auto *reader =
        has_signature ? kx::find_image_file_reader(kx_recognize_image_format(ctx, buffer->data)) : nullptr;
    if (!reader)
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown image file format");

    int w, h, xres, yres;
    kx_colorspace *cs = nullptr;
    reader->load_info(ctx, buffer->data, buffer->len, &w, &h, &xres, &yres, &cs);
    // Takes over the reference from load_info. The new image keeps its own, so this one can go on
    // return.
    const kx::Ref colorspace{ctx, cs};

    auto *compressed = kx::make<kx_compressed_buffer>(ctx);
    compressed->params.type = reader->type;
    // Any value but 0 lets is_stored_inverted treat CMYK data from a JPEG file as inverted.
    if (reader->type == KX_IMAGE_TYPE_JPEG)
        compressed->params.u.jpeg.color_transform = -1;
    compressed->buffer = kx_keep_buffer(ctx, buffer);
    // Ownership of the compressed buffer passes on here, even if creating the image fails.
    return kx_new_image_from_compressed_buffer(ctx, w, h, 8, cs, xres, yres, 0, 0, nullptr, nullptr, compressed,
                                               nullptr);
}

kx_image *kx_new_image_from_file(kx_context *ctx, const char *path)
{
    const kx::Ref buffer{ctx, kx_read_file(ctx, path)};
    return kx_new_image_from_buffer(ctx, buffer.get());
}
