/*
 * The data of stream objects: raw (decrypted, but otherwise as stored) or decoded through their filters.
 *
 * The streams and buffers returned are the caller's to drop. The buffer of a stream that was replaced in memory is
 * shared with the document: do not change it. An object that is not a stream throws KX_ERROR_GENERIC. An unknown
 * filter, and JPXDecode, leave the data as it is.
 */
#ifndef KELVO_PDF_STREAM_H
#define KELVO_PDF_STREAM_H

#include "kelvo/buffer.h"
#include "kelvo/image.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* Whether a reference, or an object number, names a stream. A direct object never does. */
KX_API int pdf_is_stream(kx_context *ctx, pdf_obj *ref);
KX_API int pdf_obj_num_is_stream(kx_context *ctx, pdf_document *doc, int num);

/* The raw data. */
KX_API kx_stream *pdf_open_raw_stream(kx_context *ctx, pdf_obj *ref);
KX_API kx_stream *pdf_open_raw_stream_number(kx_context *ctx, pdf_document *doc, int num);
KX_API kx_buffer *pdf_load_raw_stream(kx_context *ctx, pdf_obj *ref);
KX_API kx_buffer *pdf_load_raw_stream_number(kx_context *ctx, pdf_document *doc, int num);

/* The decoded data. More than 32 filters throw. */
KX_API kx_stream *pdf_open_stream(kx_context *ctx, pdf_obj *ref);
KX_API kx_stream *pdf_open_stream_number(kx_context *ctx, pdf_document *doc, int num);
KX_API kx_buffer *pdf_load_stream(kx_context *ctx, pdf_obj *ref);
KX_API kx_buffer *pdf_load_stream_number(kx_context *ctx, pdf_document *doc, int num);

/* Decodes the data at `offset` in the file as `dict` describes it, without loading the object `num`. */
KX_API kx_stream *pdf_open_stream_with_offset(kx_context *ctx, pdf_document *doc, int num, pdf_obj *dict,
                                              int64_t offset);

/* When `truncated` is given, a read error sets it and the data read until then is returned. */
KX_API kx_buffer *pdf_load_stream_truncated(kx_context *ctx, pdf_document *doc, int num, int *truncated);

/* The data with its last filter left on when images can decode that one themselves. */
KX_API kx_compressed_buffer *pdf_load_compressed_stream(kx_context *ctx, pdf_document *doc, int num);

/*
 * Decodes the data of an inline image from the current position of `content`; `length` counts only when it has no
 * filter. With `params` given, the last filter is described there and left on, as by pdf_load_compressed_stream.
 */
KX_API kx_stream *pdf_open_inline_stream(kx_context *ctx, pdf_document *doc, pdf_obj *dict, int length,
                                         kx_stream *content, kx_compression_params *params);

/* Reads an inline image once, and gives `image` both the decoded pixels and the compressed data. */
KX_API void pdf_load_compressed_inline_image(kx_context *ctx, pdf_document *doc, pdf_obj *dict, int length,
                                             kx_stream *content, int indexed, kx_image *image);

/* One stream over a page's Contents: a stream, or an array of them whose broken parts are skipped with a warning. */
KX_API kx_stream *pdf_open_contents_stream(kx_context *ctx, pdf_document *doc, pdf_obj *contents);

KX_END_C

#endif
