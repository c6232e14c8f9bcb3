// Text strings to and from UTF-8 (ISO 32000-2, 7.9.2.2).
#include "pdf/file/object/text_string.h"

#include "kelvo/pdf/stream.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"
#include "support/utf8.h"

using namespace std::string_view_literals;

// Turns the bytes of PDF text strings into newly allocated UTF-8, and UTF-8 into string objects.
// Reading goes through new_utf8, which runs convert twice, once to count and once to write;
// convert picks UTF-16, UTF-8 or PDFDocEncoding by the leading mark, and the converter hands its
// output piece by piece to a callback. Writing keeps plain ASCII as it is and turns other text
// into UTF-16 with a mark. The table here serves the reading of unmarked strings and the search
// for the byte of a character.
constexpr std::array<uint16_t, 256> pdf_doc_encoding = [] {
    constexpr size_t first_accent = 0x18;
    constexpr std::u16string_view accents = u"˘ˇˆ˙˝˛˚˜";
    constexpr size_t first_symbol = 0x80;
    // The suffix keeps the NUL for 0x9F inside the view; without it the view would end there and
    // the euro sign, at 0xA0, would be lost.
    constexpr std::u16string_view symbols = u"•†‡…—–ƒ⁄‹›−‰„“”‘’‚™ﬁﬂŁŒŠŸŽıłœšž\0€"sv;

    // The rest is ISO 8859-1.
    std::array<uint16_t, 256> table{};
    // The counter is wider than a byte: a uint8_t would wrap from 255 to 0 and never reach 256.
    for (uint16_t code = 0; code < table.size(); ++code)
        table[code] = code;
    std::ranges::copy(accents, table.begin() + first_accent);
    std::ranges::copy(symbols, table.begin() + first_symbol);
    table[0x7F] = table[0xAD] = 0;
    return table;
}();

namespace {

constexpr auto utf16_mark = "\xFE\xFF"sv;
constexpr auto utf8_mark = "\xEF\xBB\xBF"sv;

/// The length of a language escape at the start of `text`, or 0: two escape characters around a language code and
/// perhaps a country code.
size_t language_escape_length(std::string_view text, std::string_view escape)
{
    if (!text.starts_with(escape))
        return 0;
    // Codes are counted in bytes, in UTF-16 text too: ESC en ESC takes 1 + 2 + 1 = 4 bytes with
    // the one-byte escape and 2 + 2 + 2 = 6 with the two-byte one.
    for (const size_t codes : {2, 4}) {
        const size_t closing = escape.size() + codes;
        // The size test keeps substr from throwing on a cut-off escape, which gives 0 and is then
        // converted like other text.
        if (closing < text.size() && text.substr(closing).starts_with(escape))
            return closing + escape.size();
    }
    return 0;
}

void emit_rune(char32_t rune, auto emit)
{
    char bytes[kx::max_utf8_length];
    emit(std::string_view(bytes, kx::encode_utf8(rune, bytes)));
}

/// The text must hold a unit.
char32_t peek_unit(std::string_view text)
{
    return kx::load_be<uint16_t>(kx::as_bytes(text).data());
}

char32_t take_unit(std::string_view &text)
{
    const char32_t unit = peek_unit(text);
    text.remove_prefix(2);
    return unit;
}

void convert_utf16(std::string_view text, auto emit)
{
    // An odd last byte is dropped.
    while (text.size() >= 2) {
        if (const size_t escape = language_escape_length(text, "\0\x1B"sv)) {
            text.remove_prefix(escape);
            continue;
        }
        // A surrogate without its other half gives the replacement rune.
        const char32_t unit = take_unit(text);
        // Only peeks at the next unit, so that one which is no low surrogate is converted by
        // itself in the next round. D83D DE00 is a pair and gives U+1F600.
        const bool begins_pair =
            kx::is_high_surrogate(unit) && text.size() >= 2 && kx::is_low_surrogate(peek_unit(text));
        emit_rune(begins_pair ? kx::combine_surrogates(unit, take_unit(text)) : unit, emit);
    }
}

/// Each malformed byte gives the replacement rune, as does an encoded surrogate.
void convert_utf8(std::string_view text, auto emit)
{
    while (!text.empty()) {
        if (const size_t escape = language_escape_length(text, "\x1B"sv)) {
            text.remove_prefix(escape);
            continue;
        }
        const auto [rune, length] = kx::decode_utf8(text);
        emit_rune(rune, emit);
        text.remove_prefix(static_cast<size_t>(length));
    }
}

void convert_doc_encoding(std::string_view text, auto emit)
{
    for (const uint8_t code : kx::as_bytes(text)) {
        const char32_t rune = pdf_doc_encoding[code];
        // A 0 in the table means no character, except for byte 0, which is U+0000.
        emit_rune(rune == 0 && code != 0 ? kx::replacement_rune : rune, emit);
    }
}

/// Calls `emit` with the pieces of the UTF-8 form.
void convert(std::string_view text, auto emit)
{
    if (text.starts_with(utf16_mark))
        convert_utf16(text.substr(utf16_mark.size()), emit);
    else if (text.starts_with(utf8_mark))
        convert_utf8(text.substr(utf8_mark.size()), emit);
    else
        convert_doc_encoding(text, emit);
}

// Both passes must see the same text, as the second writes into a block sized by the first. The
// bytes FE FF 00 E9 count as 2, C3 A9, so 3 are allocated with the NUL.
char *new_utf8(kx_context *ctx, std::string_view text)
{
    uint64_t length = 0;
    convert(text, [&](std::string_view piece) { length += piece.size(); });

    char *utf8 = kx::allocate<char>(ctx, kx::size_sum(ctx, length, 1));
    char *end = utf8;
    convert(text, [&](std::string_view piece) { end = std::ranges::copy(piece, end).out; });
    *end = '\0';
    return utf8;
}

} // namespace

// Takes the first match, so U+0000 gives 0 and not 0x7F. U+00A0 gives -1, since the euro sign has
// its place.
int pdf::doc_encoding_from_unicode(char32_t rune)
{
    const auto code = std::ranges::find(pdf_doc_encoding, rune);
    return code == pdf_doc_encoding.end() ? -1 : static_cast<int>(code - pdf_doc_encoding.begin());
}

char *pdf_new_utf8_from_pdf_string(kx_context *ctx, const char *bytes, size_t length)
{
    return new_utf8(ctx, {bytes, length});
}

// Any object but a string, after resolving, gives a new empty string, which the caller owns like
// any other result.
char *pdf_new_utf8_from_pdf_string_obj(kx_context *ctx, pdf_obj *string)
{
    return new_utf8(ctx, pdf::string_of(ctx, string));
}

char *pdf_new_utf8_from_pdf_stream_obj(kx_context *ctx, pdf_obj *stream)
{
    // Keeps the loaded data alive until it has been converted; the result is a block of its own.
    const kx::Ref data{ctx, pdf_load_stream(ctx, stream)};
    return new_utf8(ctx, kx::text_of(data.get()));
}

char *pdf_load_stream_or_string_as_utf8(kx_context *ctx, pdf_obj *obj)
{
    return pdf_is_stream(ctx, obj) ? pdf_new_utf8_from_pdf_stream_obj(ctx, obj)
                                   : pdf_new_utf8_from_pdf_string_obj(ctx, obj);
}

// The result belongs to the string object, or is a literal, so the caller must not free it. Later
// calls return the same pointer without looking at the bytes again.
const char *pdf_to_text_string(kx_context *ctx, pdf_obj *obj)
{
    auto *string = pdf::resolve_as<pdf_obj_string>(ctx, obj);
    if (!string)
        return "";
    if (!string->utf8)
        string->utf8 = new_utf8(ctx, string->text());
    return string->utf8;
}

pdf_obj *pdf_new_text_string(kx_context *ctx, const char *utf8)
{
    std::string_view text = utf8;
    // A single byte of 0x80 or above sends the whole text to UTF-16. Empty text becomes an empty
    // string without a mark.
    if (std::ranges::all_of(kx::as_bytes(text), [](uint8_t byte) { return byte < 0x80; }))
        return pdf::new_string(ctx, text).release();

    // No UTF-8 byte yields more than one UTF-16 unit, so a unit for each byte and one for the mark
    // are enough: é has 2 bytes, gets room for 6 and uses 4.
    const kx::Ref utf16{ctx, kx_new_buffer(ctx, kx::size_product(ctx, text.size() + 1, 2))};
    kx::append(ctx, utf16.get(), utf16_mark);
    while (!text.empty()) {
        const auto [rune, length] = kx::decode_utf8(text);
        uint16_t units[2];
        for (const uint16_t unit : std::span(units, kx::encode_utf16(rune, units)))
            kx_append_int16_be(ctx, utf16.get(), unit);
        text.remove_prefix(length);
    }
    return pdf::new_string(ctx, kx::text_of(utf16.get())).release();
}
