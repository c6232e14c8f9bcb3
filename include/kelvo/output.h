/* Outputs: files, buffers, the standard streams, and encoders that write into other outputs.
 *
 * An output has one owner, who closes it when all went well and drops it in any case. Every writing function throws
 * when the output fails.
 */
#ifndef KELVO_OUTPUT_H
#define KELVO_OUTPUT_H

#include "kelvo/buffer.h"
#include "kelvo/stream.h"

#include <stdarg.h>

KX_BEGIN_C

/* Consumes all n bytes (never 0), or throws. */
typedef void kx_output_write_fn(kx_context *ctx, void *state, const void *data, size_t n);
typedef void kx_output_seek_fn(kx_context *ctx, void *state, int64_t offset, int whence);
typedef int64_t kx_output_tell_fn(kx_context *ctx, void *state);

/* Writes whatever ends the data. May throw. */
typedef void kx_output_close_fn(kx_context *ctx, void *state);

/* Releases the state. Must not throw. */
typedef void kx_output_drop_fn(kx_context *ctx, void *state);

/* Returns a new stream that reads what was written. */
typedef kx_stream *kx_stream_from_output_fn(kx_context *ctx, void *state);

typedef struct kx_output {
    void *state;
    kx_output_write_fn *write; /* every other slot may be NULL */
    kx_output_seek_fn *seek;
    kx_output_tell_fn *tell;
    kx_output_close_fn *close;
    kx_output_drop_fn *drop;
    kx_stream_from_output_fn *as_stream;
    unsigned char *bp, *wp, *ep; /* the write buffer's start, first free byte and end; NULL when unbuffered */
} kx_output;

/* Creates an output that owns state, which is dropped even when this throws. It is unbuffered when buffer_size is 0.
 * Set seek, tell and as_stream afterwards. */
KX_API kx_output *kx_new_output(kx_context *ctx, size_t buffer_size, void *state, kx_output_write_fn *write,
                                kx_output_close_fn *close, kx_output_drop_fn *drop);

/* Writes a file that takes the place of the named one when the output closes without error; until then the old file
 * stays as it was, also to a document that reads it, and dropping the output unclosed leaves it so. docs/guide.md
 * ("How a save reaches the file") says what it keeps and refuses. In short: the new file is written beside the old one,
 * with no more than its owner's permissions, gets the old one's owner, group, extended attributes and ACL and then its
 * mode, is on the disk, and is renamed over it. Where that would lose something (another hard link, an owner or
 * attribute that a new file cannot be given, a rename that is refused, a folder where nothing can be made), the
 * complete output is copied over the old file after its space is reserved; a failure during that copy says that the
 * file is damaged and names the complete copy, which it keeps. A symbolic link is written through, except one in a
 * sticky folder that everyone may write whose owner is neither the caller nor the folder's owner ("Permission denied").
 * A failure while finishing fails the output for good: closing again throws. When only the sync of the folder fails
 * after the rename, closing warns, and the file is in place.
 *
 * /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written through that descriptor at its position, without
 * cutting it; tell counts the bytes written and seek is NULL. Other devices and pipes are written directly, without
 * being cut; on those that cannot seek, tell counts the bytes written and seek is NULL. With append, opens the existing
 * file at its start: seek to the end to add to it. "/dev/null" and "nul:" discard everything. Throws when the file
 * cannot be created or opened, or exists and may not be written ("Permission denied"); closing throws when the file
 * cannot be finished or put in place. */
KX_API kx_output *kx_new_output_with_path(kx_context *ctx, const char *name, int append);

/* Appends to buffer, which it keeps. It can tell, but seek only to where it is: the end. */
KX_API kx_output *kx_new_output_with_buffer(kx_context *ctx, kx_buffer *buffer);

/* Flushes and, the first time, finishes the data. Does nothing for NULL. Once a write has failed, an output with a
 * close slot refuses to finish what lacks data: this throws instead. */
KX_API void kx_close_output(kx_context *ctx, kx_output *out);

/* Releases the output, with a warning when that loses data because it was not closed, unless a failed write has said
 * so already. Does nothing for NULL. */
KX_API void kx_drop_output(kx_context *ctx, kx_output *out);

/* Writing. */

/* Writes n bytes, or one, through the buffer of out. Throws when the output fails. */
KX_API void kx_write_data(kx_context *ctx, kx_output *out, const void *data, size_t n);
KX_API void kx_write_byte(kx_context *ctx, kx_output *out, unsigned char byte);

/* Without the NUL. */
KX_API void kx_write_string(kx_context *ctx, kx_output *out, const char *text);

/* As UTF-8. */
KX_API void kx_write_rune(kx_context *ctx, kx_output *out, int rune);

/* The low 16 or 32 bits, big-endian or little-endian. */
KX_API void kx_write_int16_be(kx_context *ctx, kx_output *out, int value);
KX_API void kx_write_int16_le(kx_context *ctx, kx_output *out, int value);
KX_API void kx_write_int32_be(kx_context *ctx, kx_output *out, int value);
KX_API void kx_write_int32_le(kx_context *ctx, kx_output *out, int value);

/* With newline set, a line feed goes before every 64 characters. */
KX_API void kx_write_base64(kx_context *ctx, kx_output *out, const unsigned char *data, size_t size, int newline);
KX_API void kx_write_base64_buffer(kx_context *ctx, kx_output *out, kx_buffer *buffer, int newline);

/* With the conversions of format.h. */
KX_API void kx_write_printf(kx_context *ctx, kx_output *out, const char *format, ...);
KX_API void kx_write_vprintf(kx_context *ctx, kx_output *out, const char *format, va_list args);

/* Hands the buffered bytes to the write slot. */
KX_API void kx_flush_output(kx_context *ctx, kx_output *out);

/* These three throw when the output lacks the slot. */
KX_API int64_t kx_tell_output(kx_context *ctx, kx_output *out);
KX_API void kx_seek_output(kx_context *ctx, kx_output *out, int64_t offset, int whence);

/* A stream over what was written, to be dropped before the output. A file's stream shares the output's position. */
KX_API kx_stream *kx_stream_from_output(kx_context *ctx, kx_output *out);

/* Replaces the named file with the buffer's contents. */
KX_API void kx_save_buffer(kx_context *ctx, kx_buffer *buffer, const char *name);

/* The standard outputs, owned by the context and shared with its clones. */

/* The context's standard output and error streams, borrowed: the caller must not drop them. */
KX_API kx_output *kx_stdout(kx_context *ctx);
KX_API kx_output *kx_stderr(kx_context *ctx);

/* Flush and drop the current output, and take over out; NULL restores the process's own stream. */
KX_API void kx_set_stdout(kx_context *ctx, kx_output *out);
KX_API void kx_set_stderr(kx_context *ctx, kx_output *out);

/* Encoders for the filters of filter.h. The chain must outlive the encoder, which neither closes nor drops it. Closing
 * the encoder writes its end marker. */

/*
 * Encoders that write to chain, which they do not own, in ASCII hex, ASCII base-85, run-length or RC4 under key. The
 * caller owns the result; closing it writes the end-of-data marker and flushes, but leaves chain open.
 */
KX_API kx_output *kx_new_asciihex_output(kx_context *ctx, kx_output *chain);
KX_API kx_output *kx_new_ascii85_output(kx_context *ctx, kx_output *chain);
KX_API kx_output *kx_new_rle_output(kx_context *ctx, kx_output *chain);
KX_API kx_output *kx_new_arc4_output(kx_context *ctx, kx_output *chain, const unsigned char *key, size_t key_length);

/* level is one of deflate.h's; raw leaves out the zlib header and checksum. Throws when the level is invalid. */
KX_API kx_output *kx_new_deflate_output(kx_context *ctx, kx_output *chain, int level, int raw);

KX_END_C

#endif
