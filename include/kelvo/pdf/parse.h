/* Reading PDF syntax: the lexer and the object parser. */
#ifndef KELVO_PDF_PARSE_H
#define KELVO_PDF_PARSE_H

#include "kelvo/buffer.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

typedef enum pdf_token {
    PDF_TOKEN_ERROR,
    PDF_TOKEN_EOF,
    PDF_TOKEN_OPEN_ARRAY,
    PDF_TOKEN_CLOSE_ARRAY,
    PDF_TOKEN_OPEN_DICT,
    PDF_TOKEN_CLOSE_DICT,
    PDF_TOKEN_OPEN_BRACE,
    PDF_TOKEN_CLOSE_BRACE,
    PDF_TOKEN_NAME,
    PDF_TOKEN_INT,
    PDF_TOKEN_REAL,
    PDF_TOKEN_STRING,
    PDF_TOKEN_KEYWORD, /* a printable word other than those below */
    PDF_TOKEN_R,
    PDF_TOKEN_TRUE,
    PDF_TOKEN_FALSE,
    PDF_TOKEN_NULL,
    PDF_TOKEN_OBJ,
    PDF_TOKEN_ENDOBJ,
    PDF_TOKEN_STREAM,
    PDF_TOKEN_ENDSTREAM,
    PDF_TOKEN_XREF,
    PDF_TOKEN_TRAILER,
    PDF_TOKEN_STARTXREF
} pdf_token;

enum { PDF_LEXBUF_SMALL = 256, PDF_LEXBUF_LARGE = 65536 };

/* Holds the text or value of the last token. It points into itself, so it must not be copied. */
typedef struct pdf_lexbuf {
    int size;      /* the capacity of `scratch` */
    int base_size; /* the capacity that it had before it moved to the heap */
    int len;       /* the length of a name, word or string */
    int64_t i;     /* the value of an integer */
    float f;       /* the value of a real */
    char *scratch; /* a name (without its slash) or word, with a NUL after it; or a string, without one */
    char buffer[PDF_LEXBUF_SMALL];
} pdf_lexbuf;

/* A lexer buffer with room for PDF_LEXBUF_LARGE bytes. */
typedef struct pdf_lexbuf_large {
    pdf_lexbuf base;
    char more[PDF_LEXBUF_LARGE - PDF_LEXBUF_SMALL];
} pdf_lexbuf_large;

/* `size` is PDF_LEXBUF_SMALL, or PDF_LEXBUF_LARGE for the base of a pdf_lexbuf_large. */
KX_API void pdf_lexbuf_init(kx_context *ctx, pdf_lexbuf *buf, int size);

/* Frees what the buffer allocated. NULL is ignored. */
KX_API void pdf_lexbuf_fin(kx_context *ctx, pdf_lexbuf *buf);

/* Doubles the capacity and keeps the contents. Returns how far `scratch` moved; offsets into it stay valid. */
KX_API ptrdiff_t pdf_lexbuf_grow(kx_context *ctx, pdf_lexbuf *buf);

/*
 * Reads the next token, skipping white space and comments. A malformed one gives PDF_TOKEN_ERROR; only a name or word
 * of more than 126 bytes throws KX_ERROR_SYNTAX.
 */
KX_API pdf_token pdf_lex(kx_context *ctx, kx_stream *stream, pdf_lexbuf *buf);

/* The same for scanning damaged files: the start of a string is an error, so it cannot swallow what follows. */
KX_API pdf_token pdf_lex_no_string(kx_context *ctx, kx_stream *stream, pdf_lexbuf *buf);

/* Appends the token just read to a buffer, in PDF syntax. */
KX_API void pdf_append_token(kx_context *ctx, kx_buffer *buffer, pdf_token token, pdf_lexbuf *buf);

/*
 * The parsers return a new object bound to `doc`. They throw KX_ERROR_SYNTAX for malformed input. An object that nests
 * more than 256 levels deep is read to its end and left out whole, with one warning: the parser returns NULL for it.
 */

/* The rest of an array whose "[", or of a dictionary whose "<<", has been read. The word ID also ends a dictionary. */
KX_API pdf_obj *pdf_parse_array(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf);
KX_API pdf_obj *pdf_parse_dict(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf);

/* One object as it stands in an object stream: without a header, and never itself a reference. */
KX_API pdf_obj *pdf_parse_stm_obj(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf);

/*
 * "num gen obj", the value, and "endobj" or "stream". `stream_offset` receives the position of the stream's data, or
 * 0. `try_repair` is set to 1 before the error is thrown when there is no such header. Each of the four may be NULL.
 */
KX_API pdf_obj *pdf_parse_ind_obj(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf, int *num,
                                  int *gen, int64_t *stream_offset, int *try_repair);

KX_END_C

#endif
