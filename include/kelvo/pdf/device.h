/* Recording device calls as PDF content streams. */
#ifndef KELVO_PDF_DEVICE_H
#define KELVO_PDF_DEVICE_H

#include "kelvo/device.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/*
 * A device that records what it is given as a content stream of `doc`: operators go to `buffer` (NULL makes one,
 * which the device keeps), and the fonts, images, groups, masks and graphics states that they use become objects of
 * `doc`, named in `resources`. Both are kept. `topctm`, unless it is the identity, is written first, and later
 * transforms are written relative to it; `mediabox` is not used. Shadings and tile contents are not written; clips by
 * text and image masks are not represented, and a clip by a stroke clips by its path; colours in other spaces are
 * written as RGB. A font that stands in for one of a document is written as the standard font that it is, by name;
 * text in a Type 3 font, in another font that cannot be embedded, or in glyphs that such a standard font lacks is left
 * out. The device warns of each of these kinds of loss the first time that it meets it in `doc`, however many devices
 * write into it. The caller drops the device.
 */
KX_API kx_device *pdf_new_pdf_device(kx_context *ctx, pdf_document *doc, kx_matrix topctm, kx_rect mediabox,
                                     pdf_obj *resources, kx_buffer *buffer);

/*
 * A device that records a page of `mediabox` in device space (y down from the top left corner). It gives a new,
 * empty resources dictionary and contents buffer through the two pointers; the caller owns them and the device, and
 * passes them to pdf_add_page once the device is closed.
 */
KX_API kx_device *pdf_page_write(kx_context *ctx, pdf_document *doc, kx_rect mediabox, pdf_obj **resources,
                                 kx_buffer **contents);

KX_END_C

#endif
