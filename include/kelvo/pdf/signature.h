/*
 * Signing a document as it is saved.
 *
 * The host gives a field a signature dictionary as its V and calls pdf_xref_store_unsaved_signature. The dictionary has
 * an empty ByteRange array, a Contents string of zeros as room for the digest, and Filter: in this order, and within
 * the first 5119 bytes of its object as that is written.
 */
#ifndef KELVO_PDF_SIGNATURE_H
#define KELVO_PDF_SIGNATURE_H

#include "kelvo/output.h"
#include "kelvo/pdf/types.h"
#include "kelvo/stream.h"

KX_BEGIN_C

/* The host's signer. The library counts its references through the first two slots. */
struct pdf_digest_signer {
    pdf_digest_signer *(*keep)(pdf_digest_signer *signer);
    void (*drop)(pdf_digest_signer *signer);
    void *reserved[2];

    /* Signs all of `data` into `digest`; `size` gives its room and receives the length used. Returns 0 on failure. */
    int (*create_digest)(pdf_digest_signer *signer, kx_stream *data, unsigned char *digest, size_t *size);
};

/* Whether a signature waits for the next save. */
KX_API int pdf_has_unsaved_sigs(kx_context *ctx, pdf_document *doc);

/*
 * Has `signer` sign the ranges of `out` that the array `byte_range` lists, and writes the digest into the hexadecimal
 * string that takes `hex_length` bytes, with its brackets, from `hex_start` on. Throws when the signer fails.
 */
KX_API void pdf_write_digest(kx_context *ctx, kx_output *out, pdf_obj *byte_range, int64_t hex_start, size_t hex_length,
                             pdf_digest_signer *signer);

KX_END_C

#endif
