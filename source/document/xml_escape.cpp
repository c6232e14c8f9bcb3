#include "document/xml_escape.h"

#include "kelvo/strings.h"

namespace kx {
namespace {

constexpr const char *entity_of(int rune)
{
    switch (rune) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    default:
        return "&gt;";
    }
}

} // namespace

void write_xml_rune(kx_context *ctx, kx_output *out, int rune)
{
    if (is_xml_markup(rune))
        kx_write_string(ctx, out, entity_of(rune));
    else if (rune >= 0x20 && rune <= 0x7F)
        kx_write_byte(ctx, out, static_cast<unsigned char>(rune));
    else
        kx_write_printf(ctx, out, "&#x%x;", is_xml_char(rune) ? rune : int{KX_REPLACEMENT_RUNE});
}

void write_xml_text(kx_context *ctx, kx_output *out, const char *text)
{
    while (text && *text) {
        int rune;
        text += kx_chartorune(&rune, text);
        write_xml_rune(ctx, out, rune);
    }
}

} // namespace kx
