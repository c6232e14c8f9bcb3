// The document's table of the ICC profiles that it has been given, so that each is written once.
#pragma once

#include "kelvo/buffer.h"
#include "kelvo/pdf/types.h"

namespace pdf {

/// As pdf_find_font_resource, for the stream of an ICC profile: the digest is that of the profile's bytes.
pdf_obj *find_profile_resource(kx_context *ctx, pdf_document *doc, kx_buffer *profile, unsigned char digest[16]);
pdf_obj *insert_profile_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16], pdf_obj *obj);

} // namespace pdf
