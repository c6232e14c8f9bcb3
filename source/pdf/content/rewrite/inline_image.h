// Writing inline images (ISO 32000-1, 8.9.7).
#pragma once

#include "kelvo/image.h"
#include "kelvo/output.h"
#include "support/bytes.h"

/// Writes an image from BI to EI with its data still compressed, or nothing if it has no such data.
void pdf_output_inline_image(kx_context *ctx, kx_output *out, kx_image *image, bool ahx);

namespace pdf {

/// Two lower-case digits for each byte.
void write_hex(kx_context *ctx, kx_output *out, kx::Bytes bytes);

} // namespace pdf
