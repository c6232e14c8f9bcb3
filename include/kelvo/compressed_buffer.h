/* Encoded image or mesh data, together with what it takes to decode it. */
#ifndef KELVO_COMPRESSED_BUFFER_H
#define KELVO_COMPRESSED_BUFFER_H

#include "kelvo/buffer.h"
#include "kelvo/stream.h"
#include "kelvo/system.h"

KX_BEGIN_C

typedef enum kx_image_type {
    KX_IMAGE_TYPE_UNKNOWN,

    /* Samples, plain or behind a stream filter. */
    KX_IMAGE_TYPE_RAW,
    KX_IMAGE_TYPE_FAX,
    KX_IMAGE_TYPE_FLATE,
    KX_IMAGE_TYPE_LZW,
    KX_IMAGE_TYPE_RLD,

    /* Formats that describe their own picture. */
    KX_IMAGE_TYPE_BMP,
    KX_IMAGE_TYPE_GIF,
    KX_IMAGE_TYPE_JBIG2,
    KX_IMAGE_TYPE_JPEG,
    KX_IMAGE_TYPE_JPX,
    KX_IMAGE_TYPE_JXR,
    KX_IMAGE_TYPE_PNG,
    KX_IMAGE_TYPE_PNM,
    KX_IMAGE_TYPE_TIFF
} kx_image_type;

/* The parameters are those of the PDF filters (ISO 32000-1, 7.4). */
typedef struct kx_compression_params {
    kx_image_type type;
    union {
        struct {
            int columns;
            int rows;
            int k;
            int end_of_line;
            int encoded_byte_align;
            int end_of_block;
            int black_is_1;
            int damaged_rows_before_error;
        } fax;
        struct {
            int columns;
            int colors;
            int predictor;
            int bpc;
        } flate;
        struct {
            int columns;
            int colors;
            int predictor;
            int bpc;
            int early_change;
        } lzw;
        struct {
            int color_transform; /* -1 leaves the choice to the data */
        } jpeg;
        struct {
            struct kx_jbig2_globals *globals; /* one reference, or NULL */
        } jbig2;
    } u;
} kx_compression_params;

/* Allocated with kx_calloc. It is not counted: it has one owner. */
typedef struct kx_compressed_buffer {
    kx_compression_params params;
    kx_buffer *buffer; /* one reference */
} kx_compressed_buffer;

/* Frees the record and drops what it holds. NULL is ignored. */
KX_API void kx_drop_compressed_buffer(kx_context *ctx, kx_compressed_buffer *compressed);

/* The memory that the data takes; 0 for NULL. */
KX_API size_t kx_compressed_buffer_size(const kx_compressed_buffer *compressed);

/* A new stream that decodes source, which it keeps; types without a stream filter pass through undecoded. l2factor,
 * unless NULL, asks for that many halvings of the picture and is lowered by those that the decoder will do. */
KX_API kx_stream *kx_open_image_decomp_stream(kx_context *ctx, kx_stream *source, const kx_compression_params *params,
                                              int *l2factor);

/* The same over a compressed buffer, with and without halvings. */
KX_API kx_stream *kx_open_image_decomp_stream_from_buffer(kx_context *ctx, const kx_compressed_buffer *compressed,
                                                          int *l2factor);
KX_API kx_stream *kx_open_compressed_buffer(kx_context *ctx, const kx_compressed_buffer *compressed);

KX_END_C

#endif
