// Which streams the filters that decode images are for. Such a filter can make far more of its data than any stream
// but an image needs, so the reader applies it to images alone.
#pragma once

#include "kelvo/pdf/object.h"

namespace pdf {

/// Whether the filter of this name index decodes images: CCITT fax, DCT, JBIG2 and JPX, by their long or short names.
bool decodes_images(int filter);

/// Whether a stream says it is an image, or gives an image's size.
bool holds_image(kx_context *ctx, pdf_obj *dict);

} // namespace pdf
