// Escaping for the text and attribute values of XML and HTML. The result is plain ASCII and always well-formed.
#pragma once

#include "kelvo/output.h"

namespace kx {

/// The production Char of XML 1.0, 2.2.
constexpr bool is_xml_char(int rune)
{
    return rune == '\t' || rune == '\n' || rune == '\r' || (rune >= 0x20 && rune <= 0xD7FF) ||
           (rune >= 0xE000 && rune <= 0xFFFD) || (rune >= 0x10000 && rune <= 0x10FFFF);
}

/// Whether XML gives the character a meaning of its own.
constexpr bool is_xml_markup(int rune)
{
    return rune == '"' || rune == '&' || rune == '\'' || rune == '<' || rune == '>';
}

/// Writes one character as itself, an entity or a reference. One that XML forbids becomes U+FFFD.
void write_xml_rune(kx_context *ctx, kx_output *out, int rune);

/// The same for UTF-8 text, whose malformed bytes become U+FFFD. NULL writes nothing.
void write_xml_text(kx_context *ctx, kx_output *out, const char *text);

} // namespace kx
