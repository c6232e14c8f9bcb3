/* The opaque records that the PDF headers share. */
#ifndef KELVO_PDF_TYPES_H
#define KELVO_PDF_TYPES_H

#include "kelvo/system.h"

KX_BEGIN_C

/* Any PDF value; see kelvo/pdf/object.h. */
typedef struct pdf_obj pdf_obj;

/* These begin with a kx_document, a kx_page and a kx_annot: cast the pointer to use the generic interface. */
typedef struct pdf_document pdf_document;
typedef struct pdf_page pdf_page;
typedef struct pdf_annot pdf_annot;

/* The state of a document's standard security handler; see kelvo/pdf/crypt.h. */
typedef struct pdf_crypt pdf_crypt;

/* The host's record that signs a document as it is saved; see kelvo/pdf/signature.h. */
typedef struct pdf_digest_signer pdf_digest_signer;

KX_END_C

#endif
