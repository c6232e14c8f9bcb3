// The loaders of each kind of font, and the steps that they share.
#pragma once

#include "pdf/content/font/encodings.h"
#include "pdf/content/font/font_desc.h"

namespace pdf {

using FontDesc = kx::Ref<pdf_font_desc>;

/// The glyph name of each code of a simple font, or null. The names are borrowed.
using GlyphNames = std::array<const char *, simple_code_count>;

/// Applies an Encoding entry: the name of an encoding, or a dictionary of a BaseEncoding and Differences.
void apply_encoding(kx_context *ctx, pdf_obj *encoding, GlyphNames &names);

/// The codes that the Widths of a simple font are for.
struct WidthCodes {
    int first;
    int last;
};

WidthCodes width_codes(kx_context *ctx, pdf_obj *dict);

/// Gives a font the encoding under which each byte is its own CID.
void use_byte_codes(kx_context *ctx, pdf_font_desc &desc);

} // namespace pdf

/// `dict` may be null.
pdf::FontDesc pdf_load_simple_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict, const char *name);
pdf::FontDesc pdf_load_type0_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict);
pdf::FontDesc pdf_load_type3_font(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict);

/// Records the glyph procedures. Only KX_ERROR_NOT_YET is passed on; any other error stops it with a warning.
void pdf_load_type3_glyphs(kx_context *ctx, pdf_font_desc &desc, int nesting);

/// Sets a font's Unicode values from the first that it has of a ToUnicode stream, a collection and glyph names.
/// The font must have its encoding.
void pdf_load_to_unicode(kx_context *ctx, pdf_document *doc, pdf_font_desc &desc, const pdf::GlyphNames *names,
                         const char *collection, pdf_obj *to_unicode);
