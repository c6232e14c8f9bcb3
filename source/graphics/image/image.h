// What the kinds of image share.
#pragma once

#include "kelvo/image.h"

/// Widens an area inside the image so that, after `l2factor` halvings, its edges lie on whole pixels and its left edge
/// on a whole byte of the packed rows.
kx_irect kx_align_image_subarea(const kx_image &image, kx_irect area, int l2factor);

namespace kx {

constexpr kx_irect bounds_of(const kx_image &image)
{
    return {0, 0, image.w, image.h};
}

/// Whether the image's colours were blended with the matte colour in its colour key.
constexpr bool has_matte(const kx_image &image)
{
    return image.color_key_set && image.mask;
}

/// The pixels of an area of the image halved `l2factor` times, from the store or decoded into it, for an area that
/// kx_align_image_subarea has aligned. The pixmap may cover more: `area` becomes what it does cover. Images that are
/// never stored give all their pixels, not halved.
kx_pixmap *image_tile(kx_context *ctx, kx_image &image, kx_irect &area, int l2factor);

/// Whether data of this kind holds the inverse of the image's colours, as CMYK JPEG files do.
bool is_stored_inverted(kx_context *ctx, const kx_image &image, const kx_compression_params &params);

/// How the samples of an image come out of its stream, and what is to become of them.
struct SampleFormat {
    bool indexed = false;  ///< Whether the samples are indices into the image's palette.
    int halved = 0;        ///< How often the stream has already halved the image.
    int halve = 0;         ///< How often to halve it further while decoding.
    bool inverted = false; ///< Whether the samples hold the inverse of the colours, as CMYK JPEG data does.
};

/// The stream of an image's samples, of which the image needs `samples` bytes, as
/// kx_open_image_decomp_stream_from_buffer opens it. Flate data is inflated in one call where it can be, which gives
/// the same bytes as the stream does.
kx_stream *open_image_samples(kx_context *ctx, const kx_compressed_buffer &compressed, size_t samples, int *l2factor);

/// kx_decomp_image_from_stream, except that it reads no further than it has to, and can also reduce the pixels and
/// undo inverted samples. The result is as if the whole image had been decoded, then inverted, then subsampled.
kx_pixmap *decode_image_samples(kx_context *ctx, kx_stream *stream, const kx_image &image, kx_irect *subarea,
                                const SampleFormat &format);

} // namespace kx
