/* Buffers: counted, growable arrays of bytes. */
#ifndef KELVO_BUFFER_H
#define KELVO_BUFFER_H

#include "kelvo/system.h"

KX_BEGIN_C

/*
 * A buffer owns its storage, or else shares storage that belongs to someone else. Whatever would have to move shared
 * storage throws KX_ERROR_GENERIC. A call that throws leaves the contents as they were.
 */
typedef struct kx_buffer {
    int refs;
    unsigned char *data;
    size_t capacity;
    size_t len;
    int free_bits; /* Low bits of the last byte that kx_append_bits has not filled yet. */
    int shared;
} kx_buffer;

/* A new empty buffer with room for `size` bytes. The caller drops it, as with all functions named kx_new. */
KX_API kx_buffer *kx_new_buffer(kx_context *ctx, size_t size);

/* A new buffer that takes over a block from kx_malloc, also when it throws. */
KX_API kx_buffer *kx_new_buffer_from_data(kx_context *ctx, unsigned char *data, size_t size);

/* A new buffer that shares `data`, which must outlive it. */
KX_API kx_buffer *kx_new_buffer_from_shared_data(kx_context *ctx, const unsigned char *data, size_t size);

/* A new buffer with a copy of `data`. */
KX_API kx_buffer *kx_new_buffer_with_copy(kx_context *ctx, const unsigned char *data, size_t size);

/* A new buffer with the bytes that Base64 text stands for. Characters outside its alphabet are skipped. */
KX_API kx_buffer *kx_new_buffer_from_base64(kx_context *ctx, const char *text, size_t size);

/* Add and remove a reference. */
KX_API kx_buffer *kx_keep_buffer(kx_context *ctx, kx_buffer *buffer);
KX_API void kx_drop_buffer(kx_context *ctx, kx_buffer *buffer);

/* Makes the capacity exactly `capacity`, cutting the contents if they are longer. */
KX_API void kx_resize_buffer(kx_context *ctx, kx_buffer *buffer, size_t capacity);

/* Raises the capacity by half. */
KX_API void kx_grow_buffer(kx_context *ctx, kx_buffer *buffer);

/* Raises the capacity by half as often as it takes to reach `capacity`. */
KX_API void kx_ensure_buffer(kx_context *ctx, kx_buffer *buffer, size_t capacity);

/* Gives back unused capacity. */
KX_API void kx_trim_buffer(kx_context *ctx, kx_buffer *buffer);

/* Puts a NUL after the contents without counting it. */
KX_API void kx_terminate_buffer(kx_context *ctx, kx_buffer *buffer);

/* Returns the length, and the contents through `data` unless that is NULL. A NULL buffer is empty. */
KX_API size_t kx_buffer_storage(kx_context *ctx, kx_buffer *buffer, unsigned char **data);

/* The contents as a string, valid until the buffer changes. A NULL buffer gives "". */
KX_API const char *kx_string_from_buffer(kx_context *ctx, kx_buffer *buffer);

/* Empties the buffer and hands its contents to the caller, who frees them with kx_free. Returns their length. With
 * `data` NULL, the contents are freed instead (or, if they were shared, let go). */
KX_API size_t kx_buffer_extract(kx_context *ctx, kx_buffer *buffer, unsigned char **data);

/* Append bytes: an array, another buffer's contents, a string without its NUL, one byte, a character in UTF-8. */
KX_API void kx_append_data(kx_context *ctx, kx_buffer *buffer, const void *data, size_t size);
KX_API void kx_append_buffer(kx_context *ctx, kx_buffer *buffer, kx_buffer *source);
KX_API void kx_append_string(kx_context *ctx, kx_buffer *buffer, const char *text);
KX_API void kx_append_byte(kx_context *ctx, kx_buffer *buffer, int byte);
KX_API void kx_append_rune(kx_context *ctx, kx_buffer *buffer, int rune);

/* Append the low 16 or 32 bits of a number, big-endian or little-endian. */
KX_API void kx_append_int16_be(kx_context *ctx, kx_buffer *buffer, int value);
KX_API void kx_append_int16_le(kx_context *ctx, kx_buffer *buffer, int value);
KX_API void kx_append_int32_be(kx_context *ctx, kx_buffer *buffer, int value);
KX_API void kx_append_int32_le(kx_context *ctx, kx_buffer *buffer, int value);

/* Appends the low `count` bits of `value`, 0 to 32 of them, most significant first. */
KX_API void kx_append_bits(kx_context *ctx, kx_buffer *buffer, int value, int count);

/* Makes the next bits start a new byte, as every other kind of appending does. */
KX_API void kx_append_bits_pad(kx_context *ctx, kx_buffer *buffer);

/* Append formatted text; see format.h. A call that throws may leave part of the text. */
KX_API void kx_append_printf(kx_context *ctx, kx_buffer *buffer, const char *format, ...);
KX_API void kx_append_vprintf(kx_context *ctx, kx_buffer *buffer, const char *format, va_list arguments);

/* Appends a string as a PDF literal string, with its parentheses and escapes. */
KX_API void kx_append_pdf_string(kx_context *ctx, kx_buffer *buffer, const char *text);

/* The MD5 digest of the contents. A NULL buffer is empty. */
KX_API void kx_md5_buffer(kx_context *ctx, kx_buffer *buffer, unsigned char digest[16]);

KX_END_C

#endif
