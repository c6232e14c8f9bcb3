// Choosing a font's program: the embedded one, one from the host, or one of the fourteen that are built in.
#pragma once

#include "pdf/content/font/font_desc.h"

/// Reads the metrics of a FontDescriptor and sets the font. `collection` may be null.
void pdf_read_font_descriptor(kx_context *ctx, pdf_font_desc &desc, pdf_obj *descriptor, const char *collection,
                              const char *name, bool is_cid_font);

/// Sets the font to the host's of that name, or else to the standard font that the name means. Throws without either.
void pdf_use_builtin_font(kx_context *ctx, pdf_font_desc &desc, const char *name, bool has_descriptor);

/// For a simple font without a descriptor: the standard font that the name means, or else a substitute in the style
/// that the name gives.
void pdf_use_font_of_name(kx_context *ctx, pdf_font_desc &desc, const char *name);

/// The standard font that a name such as "Arial,Bold" means, or the very same pointer when it means none.
const char *pdf_base14_alias_name(const char *name);

/// The name of the standard font whose built-in program `font` is, or null.
const char *pdf_standard_font_of(kx_context *ctx, const kx_font &font);
