/* Signing a document as it is saved. */
#ifndef KELVO_PDF_SIGNATURE_H
#define KELVO_PDF_SIGNATURE_H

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

KX_END_C

#endif
