/* The standard security handler: passwords, permissions, and RC4 and AES encryption (ISO 32000-2, 7.6). */
#ifndef KELVO_PDF_CRYPT_H
#define KELVO_PDF_CRYPT_H

#include "kelvo/document.h"
#include "kelvo/output.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* 1 when the document is encrypted and the empty password does not open it. */
KX_API int pdf_needs_password(kx_context *ctx, pdf_document *doc);

/*
 * Tries a UTF-8 password (NULL is the empty one). Returns 1 when the document is not encrypted; else 2 for the user
 * password, 4 for the owner password, 6 for both, and 0, having changed nothing, for a wrong one.
 */
KX_API int pdf_authenticate_password(kx_context *ctx, pdf_document *doc, const char *password);

/* What the document asks its readers to allow. Enforcing that is up to the host. */
KX_API int pdf_has_permission(kx_context *ctx, pdf_document *doc, kx_permission permission);

/* The permission bits P; -4 (everything) when the document is not encrypted. */
KX_API int pdf_document_permissions(kx_context *ctx, pdf_document *doc);

/* V, R and the key length in bits; 0 when the document is not encrypted. */
KX_API int pdf_crypt_version(kx_context *ctx, pdf_document *doc);
KX_API int pdf_crypt_revision(kx_context *ctx, pdf_document *doc);
KX_API int pdf_crypt_length(kx_context *ctx, pdf_document *doc);

/* How strings are encrypted: "None", "RC4", "AES" or "Unknown". */
KX_API const char *pdf_crypt_method(kx_context *ctx, pdf_document *doc);

/* The 32 bytes that begin with the file key (borrowed); NULL when the document is not encrypted. */
KX_API const unsigned char *pdf_crypt_key(kx_context *ctx, pdf_document *doc);

/* Reads an Encrypt dictionary and the trailer's ID. Throws when it is malformed or names another handler. */
KX_API pdf_crypt *pdf_new_crypt(kx_context *ctx, pdf_obj *encrypt, pdf_obj *id);
KX_API void pdf_drop_crypt(kx_context *ctx, pdf_crypt *crypt);

/* Decrypts, in place, the strings of the object `num`, `gen`. */
KX_API void pdf_crypt_obj(kx_context *ctx, pdf_crypt *crypt, pdf_obj *obj, int num, int gen);

/* A new stream that decrypts the data of the object `num`, `gen` with the default, or a named, crypt filter. */
KX_API kx_stream *pdf_open_crypt(kx_context *ctx, kx_stream *source, pdf_crypt *crypt, int num, int gen);
KX_API kx_stream *pdf_open_crypt_with_filter(kx_context *ctx, kx_stream *source, pdf_crypt *crypt, pdf_obj *name,
                                             int num, int gen);

/* Receives encrypted bytes, piece by piece. */
typedef void pdf_crypt_write_fn(kx_context *ctx, void *arg, const unsigned char *data, size_t length);

/* Encrypts a string of the object `num`, `gen`. Without `crypt` the bytes pass unchanged. */
KX_API void pdf_encrypt_data(kx_context *ctx, pdf_crypt *crypt, int num, int gen, pdf_crypt_write_fn *write, void *arg,
                             const unsigned char *data, size_t length);

/* How many bytes pdf_encrypt_data makes of `length`. */
KX_API size_t pdf_encrypted_len(kx_context *ctx, pdf_crypt *crypt, int num, int gen, size_t length);

/* Writes the handler's public parameters, for debugging. */
KX_API void pdf_print_crypt(kx_context *ctx, kx_output *out, pdf_crypt *crypt);

KX_END_C

#endif
