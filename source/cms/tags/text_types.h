// Texts inside other tag types.
#pragma once

#include "cms/io/stream.h"
#include "cms/values/localized_text.h"

namespace kx::cms {

/// `size` bytes of 8-bit text, as an entry without a language.
Owner<cmsLocalizedText> read_text(Stream &in, uint32_t size);

/// The low byte of each character, and a terminator.
void write_narrow(Stream &out, std::u16string_view characters);

/// Appends 16-bit characters.
void read_wide(Stream &in, Array<char16_t> &characters, uint32_t count);
void write_wide(Stream &out, std::u16string_view characters);

/// The body of a multiLocalizedUnicodeType.
Owner<cmsLocalizedText> read_multi_localized(Stream &in, uint32_t body_size);
void write_multi_localized(Stream &out, const cmsLocalizedText &text);

/// A 'desc', 'mluc' or 'text' with its type base, in at most `size` bytes.
Owner<cmsLocalizedText> cmsLoadEmbeddedText(Stream &in, uint32_t size);

/// Writes the type that suits the profile's version, with nothing after it. Null is an empty text.
void cmsStoreEmbeddedText(Stream &out, const cmsLocalizedText *text);

} // namespace kx::cms
