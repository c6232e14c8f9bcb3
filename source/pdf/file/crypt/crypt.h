// The state of the standard security handler.
#pragma once

#include "kelvo/pdf/crypt.h"

#include <array>

enum pdf_crypt_method_kind {
    PDF_CRYPT_METHOD_NONE,
    PDF_CRYPT_METHOD_RC4,
    PDF_CRYPT_METHOD_AESV2,
    PDF_CRYPT_METHOD_AESV3,
    PDF_CRYPT_METHOD_UNKNOWN,
};

struct pdf_crypt_filter {
    pdf_crypt_method_kind method;
    int length; // Of the key, in bits.

    bool is_aes() const { return method == PDF_CRYPT_METHOD_AESV2 || method == PDF_CRYPT_METHOD_AESV3; }
};

using pdf_file_key = std::array<uint8_t, 32>;

/// The members are named after the entries of the Encrypt dictionary (ISO 32000-2, 7.6.2 and 7.6.4.2).
struct pdf_crypt {
    pdf_obj *id; // The first string of the trailer's ID, or null.
    int v;
    int length; // Of the file key, in bits.
    pdf_obj *cf;
    pdf_crypt_filter stmf;
    pdf_crypt_filter strf;
    int r;
    std::array<uint8_t, 48> o, u;
    std::array<uint8_t, 32> oe, ue;
    int p;
    bool encrypt_metadata;

    pdf_file_key key;
    bool authenticated; // Until then the key is meaningless.

    bool has_salted_hashes() const { return r >= 5; }

    /// Whether strings or streams are encrypted by default, so that pages cannot be read without the key. A file may
    /// encrypt no more than its attachments.
    bool hides_content() const { return stmf.method != PDF_CRYPT_METHOD_NONE || strf.method != PDF_CRYPT_METHOD_NONE; }
};

/// The crypt filter of this name, which must be Identity or StdCF.
pdf_crypt_filter pdf_read_crypt_filter(kx_context *ctx, const pdf_crypt &crypt, pdf_obj *name);

/// pdf_encrypt_data and pdf_encrypted_len for the data of a stream, which may use another filter than strings do.
void pdf_encrypt_stream_data(kx_context *ctx, pdf_crypt *crypt, int num, int gen, pdf_crypt_write_fn *write, void *arg,
                             const unsigned char *data, size_t length);
size_t pdf_encrypted_stream_len(const pdf_crypt *crypt, size_t length);

/// Whether a stream's Filter is or includes Crypt, which then decides by itself how the data is encrypted.
bool pdf_stream_has_crypt_filter(kx_context *ctx, pdf_obj *dict);

/// Whether a file holds the data of this stream encrypted with the default filter. Not so without `crypt`, with a
/// Crypt filter, for a cross-reference stream, and for metadata when EncryptMetadata is false.
bool pdf_stream_uses_default_crypt(kx_context *ctx, const pdf_crypt *crypt, pdf_obj *dict);
