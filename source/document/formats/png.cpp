// Writing PNG files (ISO/IEC 15948).

#include "document/formats/deflater.h"
#include "document/formats/rows.h"
#include "kelvo/deflate.h"
#include "kelvo/raster_formats.h"
#include "runtime/vector.h"

#include <array>
#include <initializer_list>
#include <zlib.h>

namespace kx {
namespace {

using namespace std::string_view_literals;

constexpr auto signature = "\x89PNG\r\n\x1A\n"sv;
// As a view it keeps both zero bytes; taken as a C string it would end at the first.
constexpr auto profile_prefix = "Kelvo Profile\0\0"sv; // The name, its end and the compression method.
constexpr uint8_t bit_depth = 8;
constexpr uint8_t sub_filter = 1;
constexpr size_t first_buffer_capacity = 1024;

// The values are PNG's own colour type codes and go into the header as they are.
enum ColorType : uint8_t { gray = 0, rgb = 2, gray_alpha = 4, rgb_alpha = 6 };

struct kx_png_band_writer : kx_band_writer {
    Deflater deflater;
};

// The length covers the parts alone, while the checksum covers the type and the parts.
void write_chunk(kx_context *ctx, kx_output *out, std::string_view type, std::initializer_list<Bytes> parts)
{
    // Summed up front, because the length is written before the data.
    size_t length = 0;
    for (const Bytes part : parts)
        length += part.size();
    kx_write_int32_be(ctx, out, static_cast<int>(length));

    uLong crc = 0;
    const auto write = [&](Bytes bytes) {
        kx_write_data(ctx, out, bytes.data(), bytes.size());
        crc = crc32_z(crc, bytes.data(), bytes.size());
    };
    write(as_bytes(type));
    std::ranges::for_each(parts, write);
    kx_write_int32_be(ctx, out, static_cast<int>(crc));
}

auto image_data_sink(kx_context *ctx, kx_output *out)
{
    // Captures by value, as the lambda is used after this function has returned. Each piece of
    // compressed data becomes a chunk of its own; PNG readers join successive IDAT chunks into one
    // stream.
    return [=](Bytes compressed) { write_chunk(ctx, out, "IDAT", {compressed}); };
}

/// A pixmap of nothing but alpha is written as gray.
bool has_alpha(const kx_band_writer &writer)
{
    return writer.alpha && writer.n > 1;
}

ColorType color_type_of(kx_context *ctx, const kx_band_writer &writer)
{
    if (writer.s > 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "PNGs cannot contain spot colors");
    // Counts as 0 or 1 in the subtractions below. Four components with alpha leave 3 and give
    // `rgb_alpha`; four without it match neither test and are refused.
    const bool alpha = has_alpha(writer);
    if (writer.n - alpha == 1)
        return alpha ? gray_alpha : gray;
    if (writer.n - alpha == 3)
        return alpha ? rgb_alpha : rgb;
    kx_throw(ctx, KX_ERROR_GENERIC, "pixmap must be grayscale or rgb to write as png");
}

void write_profile(kx_context *ctx, kx_output *out, const kx_colorspace *colorspace)
{
    kx_buffer *profile = colorspace ? kx_icc_data_from_icc_colorspace(ctx, colorspace) : nullptr;
    size_t size;
    // `size` is read only if there is compressed data; without any, the chunk is left out.
    if (const auto compressed = own(ctx, kx_new_deflated_data_from_buffer(ctx, &size, profile, KX_DEFLATE_DEFAULT)))
        write_chunk(ctx, out, "iCCP", {as_bytes(profile_prefix), Bytes{compressed.get(), size}});
}

void kx_png_write_header(kx_context *ctx, kx_png_band_writer &writer, kx_colorspace *colorspace)
{
    // After the size: the bit depth, the colour type, and the only methods of compression, filtering and no interlace.
    std::array<uint8_t, 13> header{0, 0, 0, 0, 0, 0, 0, 0, bit_depth, color_type_of(ctx, writer), 0, 0, 0};
    // This check and the one in `color_type_of` come before the first write, so a refused pixmap
    // leaves the output untouched.
    if (writer.w <= 0 || writer.h <= 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "pixmap must not be empty to write as png");
    // Width and height replace the eight zeros at the front of the header.
    store_be<int32_t>(&header[0], writer.w);
    store_be<int32_t>(&header[4], writer.h);

    kx_write_data(ctx, writer.out, signature.data(), signature.size());
    write_chunk(ctx, writer.out, "IHDR", {header});
    // PNG wants the profile ahead of the image data.
    write_profile(ctx, writer.out, colorspace);
    // A single compressed stream runs through all the bands, so it begins here and not in the band
    // function.
    writer.deflater.begin(ctx);
}

/// Stores each sample as its difference from the one a pixel to the left.
void apply_sub_filter(uint8_t *__restrict filtered, const uint8_t *__restrict samples, size_t size, size_t n)
{
    // The first pixel has no left neighbour and is copied. `min` covers a row shorter than one
    // pixel.
    std::copy_n(samples, std::min(n, size), filtered);
    // The difference is taken from the original samples and wraps at 256: 10 after 250 is stored
    // as 16, and a reader gets 250 + 16 = 266, which is 10 again.
    for (size_t i = n; i < size; ++i)
        filtered[i] = static_cast<uint8_t>(samples[i] - samples[i - n]);
}

void kx_png_write_band(kx_context *ctx, kx_png_band_writer &writer, const Band &band)
{
    const size_t size = pixmap_row_size(ctx, writer);
    // PNG stores colours that are not multiplied by alpha, so rows with alpha are converted into
    // this buffer. Without alpha it stays empty.
    Vector<uint8_t> straight{ctx, has_alpha(writer) ? size : 0};
    Vector<uint8_t> line{ctx, size_sum(ctx, 1, size)};
    // Every PNG row starts with its filter type. As it is the same for all rows and the loop
    // writes from the second byte on, setting it once is enough.
    line[0] = sub_filter;

    for (int y = 0; y < band.height; ++y) {
        const uint8_t *samples = band.row(y);
        if (has_alpha(writer)) {
            straighten_row(straight, samples, writer.n);
            samples = straight.data();
        }
        apply_sub_filter(line.data() + 1, samples, size, writer.n);
        writer.deflater.write(ctx, line, image_data_sink(ctx, writer.out));
    }
}

void kx_png_write_trailer(kx_context *ctx, kx_png_band_writer &writer)
{
    // Sends what the deflater still holds, which has to be out before the closing chunk.
    writer.deflater.finish(ctx, image_data_sink(ctx, writer.out));
    write_chunk(ctx, writer.out, "IEND", {});
}

void kx_png_drop_band_writer(kx_context *ctx, kx_png_band_writer &writer)
{
    writer.deflater.release(ctx);
}

kx_buffer *kx_png_from_pixmap(kx_context *ctx, Ref<kx_pixmap> pixmap, const kx_color_params *color_params)
{
    // Returns null for an empty pixmap, where the header function would throw.
    if (pixmap->w == 0 || pixmap->h == 0)
        return nullptr;

    const kx_colorspace *colorspace = pixmap->colorspace;
    // Compares identity: just the two device spaces, or none at all, are written as they are. Any
    // other space, even a gray one, is converted to RGB.
    if (colorspace && colorspace != kx_device_gray(ctx) && colorspace != kx_device_rgb(ctx)) {
        const kx_color_params *params = color_params ? color_params : kx_default_color_params(ctx);
        pixmap = {ctx, kx_convert_pixmap(ctx, pixmap.get(), kx_device_rgb(ctx), nullptr, nullptr, params, 1)};
    }

    // Declared before the output so that it outlives it. If something throws, both are dropped.
    Ref buffer{ctx, kx_new_buffer(ctx, first_buffer_capacity)};
    const Ref out{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
    kx_write_pixmap_as_png(ctx, out.get(), pixmap.get());
    // The output is closed before the buffer is handed over, so that nothing is still to be
    // written to it. The caller then owns the buffer.
    kx_close_output(ctx, out.get());
    return buffer.release();
}

} // namespace
} // namespace kx

using namespace kx;

kx_band_writer *kx_new_png_band_writer(kx_context *ctx, kx_output *out)
{
    return new_band_writer<kx_png_band_writer, kx_png_write_header, kx_png_write_band, kx_png_write_trailer,
                           kx_png_drop_band_writer>(ctx, out);
}

void kx_write_pixmap_as_png(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    // The pixmap must not be null, as it is dereferenced without a test.
    write_only_page(ctx, kx_new_png_band_writer(ctx, out), *pixmap);
}

void kx_save_pixmap_as_png(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    save_file(ctx, filename, kx_write_pixmap_as_png, pixmap);
}

kx_buffer *kx_new_buffer_from_pixmap_as_png(kx_context *ctx, kx_pixmap *pixmap, const kx_color_params *color_params)
{
    // Takes a reference of its own, so the caller keeps the one it has.
    return kx_png_from_pixmap(ctx, share(ctx, pixmap), color_params);
}

kx_buffer *kx_new_buffer_from_image_as_png(kx_context *ctx, kx_image *image, const kx_color_params *color_params)
{
    // The pixmap fetched here is handed straight to a `Ref`, which drops it when the PNG is done.
    return kx_png_from_pixmap(ctx, {ctx, kx_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr)},
                              color_params);
}
