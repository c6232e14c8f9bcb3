// PDFDocEncoding (ISO 32000-1, Annex D).
#pragma once

#include <array>
#include <cstdint>

/// The Unicode value of each byte; 0 for the three that have none.
extern const std::array<uint16_t, 256> pdf_doc_encoding;

namespace pdf {

/// The byte for a character, or -1 when the encoding lacks it.
int doc_encoding_from_unicode(char32_t rune);

} // namespace pdf
