/* Decode filters: streams that read from another stream, their chain.
 *
 * Each opener keeps its own reference to the chain and returns a stream that the caller drops. It throws when memory
 * runs out or the chain is already 256 filters deep. Damaged data ends the stream early, with a warning (see stream.h).
 * Filters cannot seek backwards.
 */
#ifndef KELVO_FILTER_H
#define KELVO_FILTER_H

#include "kelvo/buffer.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* Parts of a seekable stream. The chain is positioned before every refill, so several of these can share it. */

typedef struct kx_range {
    int64_t offset;
    int length;
} kx_range;

/* Deliver one range, or several in order. */
KX_API kx_stream *kx_open_null(kx_context *ctx, kx_stream *chain, int length, int64_t offset);
KX_API kx_stream *kx_open_null_n(kx_context *ctx, kx_stream *chain, const kx_range *ranges, int count);

/* Delivers the range and, since declared lengths are often too short, what follows it up to "endstream" or "endobj". */
KX_API kx_stream *kx_open_pdf_stream(kx_context *ctx, kx_stream *chain, int length, int64_t offset);

/* Joins up to max_count sources, each followed by a space when pad is set. */
KX_API kx_stream *kx_open_concat(kx_context *ctx, int max_count, int pad);

/* Appends a source and takes over the caller's reference to it, even when it throws because concat is full. */
KX_API void kx_concat_push_drop(kx_context *ctx, kx_stream *concat, kx_stream *source);

/* Passes the chain through and appends every byte it delivers to buffer, which it keeps. */
KX_API kx_stream *kx_open_leecher(kx_context *ctx, kx_stream *chain, kx_buffer *buffer);

/* The filters of ISO 32000-1, 7.4. */

/* ASCIIHexDecode, ASCII85Decode and RunLengthDecode. */
KX_API kx_stream *kx_open_ahxd(kx_context *ctx, kx_stream *chain);
KX_API kx_stream *kx_open_a85d(kx_context *ctx, kx_stream *chain);
KX_API kx_stream *kx_open_rld(kx_context *ctx, kx_stream *chain);

/* FlateDecode. window_bits is 15 for data with a zlib header and -15 for raw deflate data. */
KX_API kx_stream *kx_open_flated(kx_context *ctx, kx_stream *chain, int window_bits);

/* LZWDecode. min_bits is the code size after a clear code (9 in PDF and TIFF). GIF and early TIFF files store codes
 * with the lowest bit first (reverse_bits) and go on using a full table (old_style). */
KX_API kx_stream *kx_open_lzwd(kx_context *ctx, kx_stream *chain, int early_change, int min_bits, int reverse_bits,
                               int old_style);

/* Undoes the TIFF predictor (2) or the PNG predictors (10 to 15). Throws when the row layout is impossible. */
KX_API kx_stream *kx_open_predict(kx_context *ctx, kx_stream *chain, int predictor, int columns, int colors, int bpc);

/* CCITTFaxDecode, with that filter's parameters. Throws when columns is negative or too large. */
KX_API kx_stream *kx_open_faxd(kx_context *ctx, kx_stream *chain, int k, int end_of_line, int encoded_byte_align,
                               int columns, int rows, int end_of_block, int black_is_1);

/* DCTDecode: interleaved 8-bit samples, reduced by 2 to the power l2factor (0 to 3). color_transform is 1 for YCC data,
 * 0 for none and -1 to decide from the data. tables, which is kept, may be NULL or hold the data's JPEG tables. */
KX_API kx_stream *kx_open_dctd(kx_context *ctx, kx_stream *chain, int color_transform, int l2factor, kx_stream *tables);

/* The decoded global segments that several JBIG2 images share. A storable. */
typedef struct kx_jbig2_globals kx_jbig2_globals;

/* Decodes a JBIG2Globals stream into a record that the caller drops. */
KX_API kx_jbig2_globals *kx_load_jbig2_globals(kx_context *ctx, kx_buffer *buffer);
KX_API kx_jbig2_globals *kx_keep_jbig2_globals(kx_context *ctx, kx_jbig2_globals *globals);
KX_API void kx_drop_jbig2_globals(kx_context *ctx, kx_jbig2_globals *globals);

/* JBIG2Decode. Takes over the caller's reference to globals (which may be NULL), even when it throws. */
KX_API kx_stream *kx_open_jbig2d(kx_context *ctx, kx_stream *chain, kx_jbig2_globals *globals);

/* Decryption. Key lengths are in bytes. */

/* Deciphers chain with RC4 under key; the filter keeps chain. */
KX_API kx_stream *kx_open_arc4(kx_context *ctx, kx_stream *chain, const unsigned char *key, size_t key_length);

/* AES-CBC with the IV in front of the data and padding after it. Throws when AES has no such key length. */
KX_API kx_stream *kx_open_aesd(kx_context *ctx, kx_stream *chain, const unsigned char *key, size_t key_length);

/* TIFF encodings, for rows of width pixels. */

/* SGI LogL, as one gray byte for each pixel. */
KX_API kx_stream *kx_open_sgilog16(kx_context *ctx, kx_stream *chain, int width);

/* SGI LogLuv, as three bytes (RGB) for each pixel. */
KX_API kx_stream *kx_open_sgilog24(kx_context *ctx, kx_stream *chain, int width);
KX_API kx_stream *kx_open_sgilog32(kx_context *ctx, kx_stream *chain, int width);

/* ThunderScan, as 4-bit pixels with each row padded to a whole byte. */
KX_API kx_stream *kx_open_thunder(kx_context *ctx, kx_stream *chain, int width);

KX_END_C

#endif
