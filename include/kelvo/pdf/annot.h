/* The annotations of a PDF page. */
#ifndef KELVO_PDF_ANNOT_H
#define KELVO_PDF_ANNOT_H

#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* Walk a page's annotations, which it owns. NULL after the last. */
KX_API pdf_annot *pdf_first_annot(kx_context *ctx, pdf_page *page);
KX_API pdf_annot *pdf_next_annot(kx_context *ctx, pdf_annot *annot);

KX_END_C

#endif
