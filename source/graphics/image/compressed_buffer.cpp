/*
 * Opens compressed image data as a stream of decoded samples, choosing the decoder by the type in
 * the compression parameters. A buffer is first wrapped in a source stream, then the decoder is
 * put on top, with a predictor after flate and LZW if one is asked for. Flate data whose size can
 * be worked out is inflated whole instead, with the stream as fallback. The source stays the
 * caller's, and the result is a reference of its own.
 */
#include "kelvo/compressed_buffer.h"

#include "graphics/image/image.h"
#include "graphics/refs.h"
#include "kelvo/filter.h"
#include "runtime/buffer.h"
#include "runtime/filters/flate.h"
#include "support/checked.h"

#include <algorithm>

namespace {

constexpr int zlib_window_bits = 15;
constexpr int lzw_initial_code_bits = 9;
// Halving an 8 by 8 block of JPEG three times leaves a single pixel.
constexpr int max_jpeg_halvings = 3;
/// Predictors from this number on are PNG's, whose rows each begin with a byte that names their filter.
constexpr int first_png_predictor = 10;

/// Takes over the reference to `decoder`.
kx_stream *with_predictor(kx_context *ctx, kx_stream *decoder, const auto &params)
{
    // Drops the decoder if opening the predictor throws. Without a predictor the reference passes
    // straight through.
    kx::Ref chain{ctx, decoder};
    if (params.predictor <= 1)
        return chain.release();
    return kx_open_predict(ctx, chain.get(), params.predictor, params.columns, params.colors, params.bpc);
}

kx_stream *open_jpeg(kx_context *ctx, kx_stream *source, int color_transform, int *l2factor)
{
    // The decoder takes up to three halvings and leaves the rest to the caller: a request of 5
    // gives 3 and leaves 2. Without l2factor the image keeps its full size.
    const int halvings = l2factor ? std::clamp(*l2factor, 0, max_jpeg_halvings) : 0;
    if (l2factor)
        *l2factor -= halvings;
    return kx_open_dctd(ctx, source, color_transform, halvings, nullptr);
}

/// The bytes that flate data inflates to when its predictor gets `samples` bytes out of it, or 0 if its layout is not
/// that of the predictor's filter (kx_open_predict).
size_t inflated_size(const kx_compression_params &params, size_t samples)
{
    const auto &flate = params.u.flate;
    if (flate.predictor < first_png_predictor)
        return samples;
    // For 100 columns of 3 colors at 8 bits a row is 300 bytes, so 30000 samples are 100 rows and
    // inflate to 100 * 301 = 30100 bytes. Columns and colors below 1 count as 1, and such a bpc as
    // 8.
    const uint64_t pixel_bits = uint64_t(std::max(flate.colors, 1)) * (flate.bpc < 1 ? 8 : flate.bpc);
    const uint64_t row = kx::divide_up<uint64_t>(uint64_t(std::max(flate.columns, 1)) * pixel_bits, 8);
    const uint64_t rows = kx::divide_up<uint64_t>(samples, row);
    // A size that does not fit size_t becomes 0, which sends the caller to the streaming decoder.
    return rows > SIZE_MAX / (row + 1) ? 0 : static_cast<size_t>(rows * (row + 1));
}

} // namespace

kx_stream *kx::open_image_samples(kx_context *ctx, const kx_compressed_buffer &compressed, size_t samples,
                                  int *l2factor)
{
    if (compressed.params.type == KX_IMAGE_TYPE_FLATE && compressed.buffer) {
        const size_t size = inflated_size(compressed.params, samples);
        // A size of 0 or a null result falls through to the stream. l2factor stays untouched here,
        // as only JPEG decoding uses it.
        if (kx_stream *inflated = size ? open_inflated_whole(ctx, bytes_of(compressed.buffer), size) : nullptr)
            return with_predictor(ctx, inflated, compressed.params.u.flate);
    }
    return kx_open_image_decomp_stream_from_buffer(ctx, &compressed, l2factor);
}

void kx_drop_compressed_buffer(kx_context *ctx, kx_compressed_buffer *compressed)
{
    if (!compressed)
        return;
    // The type says which member of u is in use, so the globals are dropped for JBIG2 alone.
    if (compressed->params.type == KX_IMAGE_TYPE_JBIG2)
        kx_drop_jbig2_globals(ctx, compressed->params.u.jbig2.globals);
    kx_drop_buffer(ctx, compressed->buffer);
    kx_free(ctx, compressed);
}

size_t kx_compressed_buffer_size(const kx_compressed_buffer *compressed)
{
    // Counts the memory allocated, not the bytes in use.
    return compressed && compressed->buffer ? compressed->buffer->capacity : 0;
}

kx_stream *kx_open_image_decomp_stream(kx_context *ctx, kx_stream *source, const kx_compression_params *params,
                                       int *l2factor)
{
    const auto &u = params->u;
    switch (params->type) {
    case KX_IMAGE_TYPE_FAX:
        return kx_open_faxd(ctx, source, u.fax.k, u.fax.end_of_line, u.fax.encoded_byte_align, u.fax.columns,
                            u.fax.rows, u.fax.end_of_block, u.fax.black_is_1);
    case KX_IMAGE_TYPE_FLATE:
        return with_predictor(ctx, kx_open_flated(ctx, source, zlib_window_bits), u.flate);
    case KX_IMAGE_TYPE_LZW:
        return with_predictor(ctx, kx_open_lzwd(ctx, source, u.lzw.early_change, lzw_initial_code_bits, 0, 0), u.lzw);
    case KX_IMAGE_TYPE_RLD:
        return kx_open_rld(ctx, source);
    case KX_IMAGE_TYPE_JBIG2:
        // The decoder gets a reference of its own, as params goes on holding one.
        return kx_open_jbig2d(ctx, source, kx_keep_jbig2_globals(ctx, u.jbig2.globals));
    case KX_IMAGE_TYPE_JPEG:
        return open_jpeg(ctx, source, u.jpeg.color_transform, l2factor);
    default:
        // Data of other types passes through undecoded. The added reference lets the caller drop
        // the result as it would a decoder.
        return kx_keep_stream(ctx, source);
    }
}

kx_stream *kx_open_image_decomp_stream_from_buffer(kx_context *ctx, const kx_compressed_buffer *compressed,
                                                   int *l2factor)
{
    const kx::Ref source{ctx, kx_open_buffer(ctx, compressed->buffer)};
    return kx_open_image_decomp_stream(ctx, source.get(), &compressed->params, l2factor);
}

kx_stream *kx_open_compressed_buffer(kx_context *ctx, const kx_compressed_buffer *compressed)
{
    return kx_open_image_decomp_stream_from_buffer(ctx, compressed, nullptr);
}
