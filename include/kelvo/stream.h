/* Input streams: files, memory and the decode filters of filter.h.
 *
 * A stream exposes a window of bytes, rp to wp, and refills it through its next slot when it runs empty. An error in a
 * refill does not reach the reader: it becomes a warning and the end of the data, and sets the stream's error flag. The
 * one exception is KX_ERROR_NOT_YET, which every reading function passes on.
 */
#ifndef KELVO_STREAM_H
#define KELVO_STREAM_H

#include "kelvo/buffer.h"
#include "kelvo/system.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h> /* FILE, EOF, SEEK_SET, SEEK_CUR, SEEK_END */

KX_BEGIN_C

typedef struct kx_stream kx_stream;

/* Points rp and wp at the next bytes, adds their count to pos and returns *rp++; returns EOF at the end. max is how
 * many bytes the reader would like, and only a hint. Called only when the window is empty. May throw. */
typedef int kx_stream_next_fn(kx_context *ctx, kx_stream *stream, size_t max);

/* Releases the state. Must not throw. */
typedef void kx_stream_drop_fn(kx_context *ctx, void *state);

/* Makes rp, wp and pos describe the new position. May throw. */
typedef void kx_stream_seek_fn(kx_context *ctx, kx_stream *stream, int64_t offset, int whence);

/* Answers one of the KX_STREAM_META keys, or returns -1. */
typedef int kx_stream_meta_fn(kx_context *ctx, kx_stream *stream, int key, int size, void *pointer);

enum {
    KX_STREAM_META_PROGRESSIVE = 1, /* above 0 when the data arrives bit by bit */
    KX_STREAM_META_LENGTH = 2       /* the total length in bytes; negative when unknown */
};

struct kx_stream {
    int refs;
    int error; /* a read error was turned into the end of the data */
    int eof;   /* the end was met; cleared by seeking */
    int progressive;
    int64_t pos; /* the position of wp in the stream's data */
    int avail;   /* how many bits of `bits` are unread */
    int bits;    /* the last byte fetched for reading bits, or EOF */
    const unsigned char *rp, *wp;
    void *state;
    kx_stream_next_fn *next;
    kx_stream_drop_fn *drop; /* may be NULL, as may seek and meta */
    kx_stream_seek_fn *seek;
    kx_stream_meta_fn *meta;

    /* Maintained by the library. */
    const unsigned char *window; /* how far rp can be moved back */
    int depth;                   /* the number of filters between this stream and its source */
};

/* Creates a stream that owns state, which is dropped even when this throws. Set seek and meta afterwards. */
KX_API kx_stream *kx_new_stream(kx_context *ctx, void *state, kx_stream_next_fn *next, kx_stream_drop_fn *drop);
KX_API kx_stream *kx_keep_stream(kx_context *ctx, kx_stream *stream);
KX_API void kx_drop_stream(kx_context *ctx, kx_stream *stream);

/* Sources. Each returns a seekable stream that the caller drops. */

/* Open a file by its UTF-8 or wide name; throw when that fails. */
KX_API kx_stream *kx_open_file(kx_context *ctx, const char *name);
KX_API kx_stream *kx_open_file_w(kx_context *ctx, const wchar_t *name);

/* Reads a file that stays open when the stream is dropped. */
KX_API kx_stream *kx_open_borrowed_file(kx_context *ctx, FILE *file);

/* Keeps the buffer, which must not change while the stream lives. */
KX_API kx_stream *kx_open_buffer(kx_context *ctx, kx_buffer *buffer);

/* The data must outlive the stream. */
KX_API kx_stream *kx_open_memory(kx_context *ctx, const unsigned char *data, size_t length);

/* Whether the file can be opened for reading. */
KX_API int kx_file_exists(kx_context *ctx, const char *name);

/* Bytes. */

/* The slow path of the functions below: fills an empty window and returns its size, 0 at the end. */
KX_API size_t kx_stream_refill(kx_context *ctx, kx_stream *stream, size_t max);

/* How many bytes can be read from rp, after a refill if there are none: 0 only at the end. max is a hint. */
static inline size_t kx_stream_available(kx_context *ctx, kx_stream *stream, size_t max)
{
    return stream->rp != stream->wp ? (size_t)(stream->wp - stream->rp) : kx_stream_refill(ctx, stream, max);
}

/* The next byte, or EOF. */
static inline int kx_stream_read_byte(kx_context *ctx, kx_stream *stream)
{
    return stream->rp != stream->wp || kx_stream_refill(ctx, stream, 1) ? *stream->rp++ : EOF;
}

/* The next byte, left unread, or EOF. */
static inline int kx_stream_peek_byte(kx_context *ctx, kx_stream *stream)
{
    return stream->rp != stream->wp || kx_stream_refill(ctx, stream, 1) ? *stream->rp : EOF;
}

/* Gives back the byte just read. Valid only right after a read that did not return EOF. */
static inline void kx_stream_unread_byte(kx_context *ctx, kx_stream *stream)
{
    (void)ctx;
    stream->rp--;
}

static inline int kx_stream_at_end(kx_context *ctx, kx_stream *stream)
{
    return kx_stream_peek_byte(ctx, stream) == EOF;
}

/* Copy or discard up to length bytes and return their count, which is smaller only at the end. */
KX_API size_t kx_read(kx_context *ctx, kx_stream *stream, unsigned char *data, size_t length);
KX_API size_t kx_skip(kx_context *ctx, kx_stream *stream, size_t length);

/* Reads up to the end into a new buffer that the caller drops; initial is the expected size. Throws when memory runs
 * out and on a compression bomb: more than 100 MiB that is also over 200 times the expected size. */
KX_API kx_buffer *kx_read_all(kx_context *ctx, kx_stream *stream, size_t initial);

/* As kx_read_all, but when truncated is not NULL those errors return what was read so far. *truncated tells whether
 * that happened or the stream ended in a read error. */
KX_API kx_buffer *kx_read_best(kx_context *ctx, kx_stream *stream, size_t initial, int *truncated);

/* A whole file in a new buffer that the caller drops. Throws when it cannot be opened. */
KX_API kx_buffer *kx_read_file(kx_context *ctx, const char *name);

/* Reads a line ended by LF, CR or CR LF, or its first size - 1 bytes, and returns line; NULL when nothing was left. */
KX_API char *kx_read_line(kx_context *ctx, kx_stream *stream, char *line, size_t size);

/* Reads up to and including a NUL. Throws when the data ends first or size bytes hold no NUL. */
KX_API void kx_read_string(kx_context *ctx, kx_stream *stream, char *text, size_t size);

/* Positions. */

/* The offset of the next byte to be read. */
KX_API int64_t kx_tell(kx_context *ctx, kx_stream *stream);

/* whence is SEEK_SET, SEEK_CUR or SEEK_END. A stream without a seek slot only moves forwards, and warns otherwise. */
KX_API void kx_seek(kx_context *ctx, kx_stream *stream, int64_t offset, int whence);

/* The answer of the meta slot; -1 without a slot or a stream. */
KX_API int kx_stream_meta(kx_context *ctx, kx_stream *stream, int key, int size, void *pointer);

/* Bits. n runs from 1 to 32, and bits past the end read as ones. */

/* Most significant bit first. */
KX_API unsigned kx_stream_read_bits(kx_context *ctx, kx_stream *stream, int n);

/* Least significant bit first. */
KX_API unsigned kx_stream_read_rbits(kx_context *ctx, kx_stream *stream, int n);

/* Discards the unread bits of the current byte. */
KX_API void kx_stream_align_bits(kx_context *ctx, kx_stream *stream);

/* Whether every bit of the data has been read. */
KX_API int kx_stream_bits_at_end(kx_context *ctx, kx_stream *stream);

/* Integers, big-endian unless named _le. All throw when the data ends first. */

/* Reads a big-endian integer of that size. Throws when the stream ends first. */
KX_API uint16_t kx_read_uint16(kx_context *ctx, kx_stream *stream);
KX_API uint32_t kx_read_uint24(kx_context *ctx, kx_stream *stream);
KX_API uint32_t kx_read_uint32(kx_context *ctx, kx_stream *stream);
KX_API uint64_t kx_read_uint64(kx_context *ctx, kx_stream *stream);
KX_API int16_t kx_read_int16(kx_context *ctx, kx_stream *stream);
KX_API int32_t kx_read_int32(kx_context *ctx, kx_stream *stream);
KX_API int64_t kx_read_int64(kx_context *ctx, kx_stream *stream);

/* Reads a little-endian integer of that size. Throws when the stream ends first. */
KX_API uint16_t kx_read_uint16_le(kx_context *ctx, kx_stream *stream);
KX_API uint32_t kx_read_uint24_le(kx_context *ctx, kx_stream *stream);
KX_API uint32_t kx_read_uint32_le(kx_context *ctx, kx_stream *stream);
KX_API uint64_t kx_read_uint64_le(kx_context *ctx, kx_stream *stream);
KX_API int16_t kx_read_int16_le(kx_context *ctx, kx_stream *stream);
KX_API int32_t kx_read_int32_le(kx_context *ctx, kx_stream *stream);
KX_API int64_t kx_read_int64_le(kx_context *ctx, kx_stream *stream);

KX_END_C

#endif
