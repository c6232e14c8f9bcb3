/*
 * Running PDF pages on a device.
 *
 * `ctm` maps page space to device space, and `progress` may be NULL. Errors in the content are contained as described
 * for pdf_process_contents. A page that was loaded while its data was still arriving is drawn as far as it can be, and
 * then KX_ERROR_NOT_YET is thrown: load and run it again later.
 */
#ifndef KELVO_PDF_RUN_H
#define KELVO_PDF_RUN_H

#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/pdf/processor.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* A graphics state of the run processor. */
typedef struct pdf_gstate pdf_gstate;

/* Runs a page and then its annotations, as they are to be viewed. */
KX_API void pdf_run_page(kx_context *ctx, pdf_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress);

/* The same with the optional content and the annotations of a usage: "View" or "Print". */
KX_API void pdf_run_page_with_usage(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_device *dev, kx_matrix ctm,
                                    const char *usage, kx_progress *progress);

/* Runs a page without its annotations. */
KX_API void pdf_run_page_contents(kx_context *ctx, pdf_page *page, kx_device *dev, kx_matrix ctm,
                                  kx_progress *progress);

/* Runs one annotation. */
KX_API void pdf_run_annot(kx_context *ctx, pdf_annot *annot, kx_device *dev, kx_matrix ctm, kx_progress *progress);

/*
 * Runs the procedure of a Type 3 glyph; here `ctm` maps glyph space. `gstate` is that of the text that shows the glyph
 * and `nested_depth` the number of glyph procedures around that text: more than 10 throw. The two pointers may be NULL.
 */
KX_API void pdf_run_glyph(kx_context *ctx, pdf_document *doc, pdf_obj *resources, kx_buffer *contents, kx_device *dev,
                          kx_matrix ctm, const pdf_gstate *gstate, int nested_depth,
                          kx_default_colorspaces *default_cs);

/*
 * A processor that draws on a device; here `ctm` maps PDF user space. The caller owns it, and the device and `usage`
 * must outlive it. Outside glyph procedures `gstate` is NULL and `nested_depth` 0. `default_cs` may be NULL.
 */
KX_API pdf_processor *pdf_new_run_processor(kx_context *ctx, kx_device *dev, kx_matrix ctm, const char *usage,
                                            const pdf_gstate *gstate, int nested_depth,
                                            kx_default_colorspaces *default_cs);

KX_END_C

#endif
