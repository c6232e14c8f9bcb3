/* The encodings of simple PDF fonts, and the characters that glyph names stand for. */
#ifndef KELVO_PDF_ENCODING_H
#define KELVO_PDF_ENCODING_H

#include "kelvo/system.h"

KX_BEGIN_C

/* Fills in the static glyph names of "StandardEncoding", "MacRomanEncoding", "MacExpertEncoding" or "WinAnsiEncoding",
 * with NULL for unused codes. Any other encoding leaves `names` as they are. */
KX_API void pdf_load_encoding(const char *names[256], const char *encoding);

/* The character for a name of the Adobe Glyph List, of the ZapfDingbats glyph list (a1 to a191, the Dingbats block)
 * or of the forms uni20AC, u1F600 and a250; else U+FFFD. A number that is a C0 control character (uni000A) gives
 * U+FFFD too. Whatever follows a period or an underscore is ignored. */
KX_API int pdf_lookup_agl(const char *name);

/* The code of a character, or -1, in each pdf_simple_encoding: Windows-1252, ISO 8859-7 and KOI8-U. */
KX_API int pdf_winansi_from_unicode(int unicode);
KX_API int pdf_greek_from_unicode(int unicode);
KX_API int pdf_cyrillic_from_unicode(int unicode);

KX_END_C

#endif
