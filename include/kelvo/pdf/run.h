/* Running PDF pages on a device. */
#ifndef KELVO_PDF_RUN_H
#define KELVO_PDF_RUN_H

#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* Runs a page without its annotations. `progress` may be NULL. */
KX_API void pdf_run_page_contents(kx_context *ctx, pdf_page *page, kx_device *dev, kx_matrix ctm,
                                  kx_progress *progress);

KX_END_C

#endif
