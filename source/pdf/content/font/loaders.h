// The loaders of each kind of font, and the steps that they share.
#pragma once

#include "pdf/content/font/encodings.h"
#include "pdf/content/font/font_desc.h"
#include "support/bytes.h"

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

/// Fills `cid_to_gid` from the charset of CFF data that is CID-keyed, and answers whether it is.
bool map_cids_through_cff_charset(kx_context *ctx, kx::Bytes cff, kx::Array<uint16_t> &cid_to_gid);

/// Fills the font's cid_to_gid when its face is an OpenType file that holds a CID-keyed CFF font.
void map_cids_of_open_type_cff(kx_context *ctx, pdf_font_desc &desc);

} // namespace pdf

/// `dict` may be null.
pdf::FontDesc pdf_load_simple_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict, const char *name);
pdf::FontDesc pdf_load_type0_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict);
pdf::FontDesc pdf_load_type3_font(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict);

/// Records the glyph procedures. Only KX_ERROR_NOT_YET is passed on; any other error stops it with a warning.
void pdf_load_type3_glyphs(kx_context *ctx, pdf_font_desc &desc, int nesting);

/// Sets a font's Unicode values from its ToUnicode entry (a stream, or the name Identity-H or Identity-V), and behind
/// that, for the codes that the entry leaves out, from its collection or its glyph names. The font must have its
/// encoding. An entry that cannot be loaded costs only itself, with a warning.
void pdf_load_to_unicode(kx_context *ctx, pdf_document *doc, pdf_font_desc &desc, const pdf::GlyphNames *names,
                         const char *collection, pdf_obj *to_unicode);
