// Images that hold encoded data.

#include "graphics/image/file_formats.h"
#include "graphics/image/image.h"
#include "graphics/refs.h"
#include "runtime/buffer.h"
#include "runtime/filters/jbig2.h"
#include "runtime/memory.h"
#include "support/checked.h"

#include <algorithm>
#include <cstdint>

namespace {

struct kx_compressed_image : kx_image {
    kx_pixmap *tile;
    kx_compressed_buffer *buffer;
};

kx_compressed_image &as_compressed(kx_image *image)
{
    return *static_cast<kx_compressed_image *>(image);
}

/// The frame headers of Huffman-coded and arithmetic-coded JPEG (ITU-T T.81, table B.1).
bool starts_frame(uint8_t marker)
{
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC9 && marker <= 0xCB);
}

/// PDF producers leave the height in a frame header zero or too large, and give the true one in the image dictionary.
/// The data may be shared, so it is a copy that gets corrected.
kx::Ref<kx_buffer> with_jpeg_height(kx_context *ctx, kx_buffer *original, int height)
{
    constexpr size_t frame_header_size = 9;
    constexpr size_t height_offset = 5;
    const kx::Bytes data = kx::bytes_of(original);
    auto result = kx::share(ctx, original);
    for (size_t at = 2; at + frame_header_size < data.size() && data[at] == 0xFF;
         at += 2 + kx::load_be<uint16_t>(&data[at + 2])) {
        const int stated = kx::load_be<uint16_t>(&data[at + height_offset]);
        if (!starts_frame(data[at + 1]) || (stated != 0 && stated <= height))
            continue;
        if (result.get() == original)
            result = {ctx, kx_new_buffer_with_copy(ctx, data.data(), data.size())};
        kx::store_be<uint16_t>(result->data + at + height_offset, kx::saturate<uint16_t>(height));
    }
    return result;
}

/// The bytes of the image's samples, in rows of whole bytes. Samples that no block could hold at once, as on a 32-bit
/// system, count as 0, and are then decoded as they arrive.
size_t sample_bytes(const kx_image &image)
{
    const uint64_t row = kx::divide_up<uint64_t>(uint64_t(std::max(image.w, 0)) * image.n * image.bpc, 8);
    const uint64_t rows = uint64_t(std::max(image.h, 0));
    return rows > 0 && row <= SIZE_MAX / rows ? static_cast<size_t>(row * rows) : 0;
}

/// A JBIG2 page is cut to the image while it is decoded, since no more of it is used.
kx_stream *open_samples(kx_context *ctx, const kx_compressed_buffer &source, const kx_image &image, int *l2factor)
{
    if (source.params.type != KX_IMAGE_TYPE_JBIG2)
        return kx::open_image_samples(ctx, source, sample_bytes(image), l2factor);
    const kx::Ref data{ctx, kx_open_buffer(ctx, source.buffer)};
    return kx::open_jbig2_image(ctx, data.get(), kx_keep_jbig2_globals(ctx, source.params.u.jbig2.globals), image.w,
                                image.h);
}

kx_pixmap *decode_stream(kx_context *ctx, const kx_compressed_image &image, kx_irect *subarea, int *l2factor)
{
    kx_compressed_buffer source = *image.buffer;
    kx::Ref<kx_buffer> corrected;
    if (source.params.type == KX_IMAGE_TYPE_JPEG) {
        corrected = with_jpeg_height(ctx, source.buffer, image.h);
        source.buffer = corrected.get();
    }

    const int wanted_halvings = l2factor ? *l2factor : 0;
    const kx::Ref stream{ctx, open_samples(ctx, source, image, l2factor)};
    const int left = l2factor ? *l2factor : 0;
    const kx::SampleFormat format{.indexed = kx_colorspace_is_indexed(ctx, image.colorspace) != 0,
                                  .halved = wanted_halvings - left,
                                  .halve = left,
                                  .inverted = kx::is_stored_inverted(ctx, image, source.params)};
    kx_pixmap *tile = kx::decode_image_samples(ctx, stream.get(), image, subarea, format);
    if (l2factor)
        *l2factor = 0;
    return tile;
}

kx_pixmap *get_pixmap(kx_context *ctx, kx_image *base, kx_irect *subarea, int, int, int *l2factor)
{
    const kx_compressed_image &image = as_compressed(base);
    if (!image.buffer || !image.buffer->buffer)
        kx_throw(ctx, KX_ERROR_GENERIC, "image has no data");

    // JPEG is a file format too, but as a stream it can be cut and reduced while it is decoded.
    const kx_image_type type = image.buffer->params.type;
    const auto *reader = type == KX_IMAGE_TYPE_JPEG ? nullptr : kx::find_image_file_reader(type);
    if (!reader)
        return decode_stream(ctx, image, subarea, l2factor);

    if (subarea)
        *subarea = kx::bounds_of(image);
    const kx::Bytes data = kx::bytes_of(image.buffer->buffer);
    return reader->load(ctx, data.data(), data.size());
}

size_t get_size(kx_context *ctx, kx_image *base)
{
    const kx_compressed_image &image = as_compressed(base);
    return sizeof image + kx_pixmap_size(ctx, image.tile) + kx_compressed_buffer_size(image.buffer);
}

void drop_image(kx_context *ctx, kx_image *image)
{
    kx_drop_pixmap(ctx, as_compressed(image).tile);
    kx_drop_compressed_buffer(ctx, as_compressed(image).buffer);
}

bool is_compressed(const kx_image *image)
{
    return image && image->get_pixmap == get_pixmap;
}

kx_compressed_image &require_compressed(kx_context *ctx, kx_image *image)
{
    if (!is_compressed(image))
        kx_throw(ctx, KX_ERROR_GENERIC, "not a compressed image");
    return as_compressed(image);
}

} // namespace

bool kx::is_stored_inverted(kx_context *ctx, const kx_image &image, const kx_compression_params &params)
{
    return image.invert_cmyk_dct && params.type == KX_IMAGE_TYPE_JPEG && params.u.jpeg.color_transform != 0 &&
           kx_colorspace_is_cmyk(ctx, image.colorspace);
}

kx_image *kx_new_image_from_compressed_buffer(kx_context *ctx, int w, int h, int bpc, kx_colorspace *colorspace,
                                              int xres, int yres, int interpolate, int imagemask, const float *decode,
                                              const int *colorkey, kx_compressed_buffer *compressed, kx_image *mask)
{
    kx::Ref data{ctx, compressed};
    kx_image *image =
        kx_new_image_of_size(ctx, w, h, bpc, colorspace, xres, yres, interpolate, imagemask, decode, colorkey, mask,
                             sizeof(kx_compressed_image), get_pixmap, get_size, drop_image);
    as_compressed(image).buffer = data.release();
    return image;
}

kx_compressed_buffer *kx_compressed_image_buffer(kx_context *, kx_image *image)
{
    return is_compressed(image) ? as_compressed(image).buffer : nullptr;
}

void kx_set_compressed_image_buffer(kx_context *ctx, kx_image *image, kx_compressed_buffer *compressed)
{
    require_compressed(ctx, image).buffer = compressed;
}

kx_pixmap *kx_compressed_image_tile(kx_context *, kx_image *image)
{
    return is_compressed(image) ? as_compressed(image).tile : nullptr;
}

void kx_set_compressed_image_tile(kx_context *ctx, kx_image *image, kx_pixmap *tile)
{
    kx_pixmap *&member = require_compressed(ctx, image).tile;
    kx::replace_ref(ctx, member, kx_keep_pixmap(ctx, tile));
}
