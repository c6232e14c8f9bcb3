// The values and functions of the global object: ECMA-262 5.1, 15.1.
#include "script/builtins/library.h"
#include "script/text/unicode.h"

#include <cmath>

namespace {

void push_if_read(scr_state *state, const char *start, scr_scanned_number number)
{
    // An end equal to the start means that no digit was read, as for "abc" or a lone sign.
    scr_push_number(state, number.end == start ? scr_nan : number.value);
}

void parse_int(scr_state *state)
{
    // parseInt is listed with length 1, so the radix may be missing. Padding makes index 2
    // readable as undefined, which converts to 0 and leaves the choice to the prefix.
    scr_pad_arguments(state, 2);
    const char *text = scr_skip_spaces(scr_to_text(state, 1));
    int radix = scr_to_integer(state, 2);

    // The sign is taken off before the prefix test, so that "-0x1F" is seen as hexadecimal and
    // gives -31.
    const bool negative = *text == '-';
    if (negative || *text == '+')
        ++text;
    // An explicit radix of 16 also allows the prefix. With radix 10, "0x1F" stops at the x and
    // gives 0. A bare "0x" leaves nothing to read and gives NaN.
    if ((radix == 0 || radix == 16) && scr_has_hex_prefix(text)) {
        text += 2;
        radix = 16;
    }
    if (radix == 0)
        radix = 10;
    // This follows the default, so that 0 has become 10 by now; 1 and 37 give NaN.
    if (radix < 2 || radix > 36)
        return scr_push_number(state, scr_nan);

    const auto [value, end] = scr_parse_digits(text, radix);
    push_if_read(state, text, {negative ? -value : value, end});
}

void parse_float(scr_state *state)
{
    const char *text = scr_skip_spaces(scr_to_text(state, 1));
    // Reading stops at the first character that cannot continue the number: "3.5px" gives 3.5.
    push_if_read(state, text, scr_parse_number_prefix(text));
}

void is_nan(scr_state *state)
{
    // The argument is converted first, so isNaN("x") is true although "x" is a string.
    scr_push_boolean(state, std::isnan(scr_to_number(state, 1)));
}

void is_finite(scr_state *state)
{
    scr_push_boolean(state, std::isfinite(scr_to_number(state, 1)));
}

// Chooses whether the structural characters stay as they are or are treated as data. For "a b&c",
// `whole` encodes to "a%20b&c" and `component` to "a%20b%26c".
enum class UriPart { whole, component };

// The characters that give a whole URI its structure.
template <UriPart part>
bool is_reserved(int byte)
{
    return part == UriPart::whole &&
           std::string_view{";/?:@&=+$,#"}.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool is_unreserved(char byte)
{
    return kx::is_letter(byte) || kx::is_digit(byte) ||
           std::string_view{"-_.!~*'()"}.find(byte) != std::string_view::npos;
}

template <UriPart part>
void scr_uri_encode(scr_state *state)
{
    scr_text_buffer result{state};
    // Works byte by byte, so a character stored in several bytes becomes several escapes.
    for (const char byte : scr_text_argument(state, 1).bytes()) {
        if (is_unreserved(byte) || is_reserved<part>(byte)) {
            result.append(byte);
        } else {
            result.append('%');
            // Where char is signed, the shift carries the sign along. The mask removes it: 0xC3
            // still gives the digit C.
            result.append(kx::upper_hex_digits[byte >> 4 & 0xF]);
            result.append(kx::upper_hex_digits[byte & 0xF]);
        }
    }
    result.push();
}

int escaped_byte(scr_state *state, const char *digits)
{
    // The first test guards the second: at the terminating zero, digits[1] is not read.
    if (!digits[0] || !digits[1])
        scr_raise_uri_error(state, "truncated escape sequence");
    const int byte = scr_hex_value(digits, 2);
    if (byte < 0)
        scr_raise_uri_error(state, "invalid escape sequence");
    return byte;
}

template <UriPart part>
void scr_uri_decode(scr_state *state)
{
    scr_text_buffer result{state};
    for (const char *text = scr_to_text(state, 1); *text; ++text) {
        // Zero means that there is no escape to decode, so "%00" also stays as written.
        const int byte = *text == '%' ? escaped_byte(state, text + 1) : 0;
        if (byte == 0 || is_reserved<part>(byte)) {
            // For a reserved byte only the '%' is copied here, and its digits follow as ordinary
            // characters: decodeURI leaves "%2F" intact.
            result.append(*text);
        } else {
            result.append(static_cast<char>(byte));
            // Skips the two digits; the loop's own step passes the '%'.
            text += 2;
        }
    }
    result.push();
}

constexpr scr_method functions[] = {
    {"parseInt", parse_int, 1},
    {"parseFloat", parse_float, 1},
    {"isNaN", is_nan, 1},
    {"isFinite", is_finite, 1},
    {"decodeURI", scr_uri_decode<UriPart::whole>, 1},
    {"decodeURIComponent", scr_uri_decode<UriPart::component>, 1},
    {"encodeURI", scr_uri_encode<UriPart::whole>, 1},
    {"encodeURIComponent", scr_uri_encode<UriPart::component>, 1},
};

} // namespace

void scr_init_globals(scr_state *state)
{
    scr_push_number(state, scr_nan);
    scr_define_global(state, "NaN", SCR_LOCKED);
    scr_push_number(state, scr_infinity);
    scr_define_global(state, "Infinity", SCR_LOCKED);
    scr_push_undefined(state);
    scr_define_global(state, "undefined", SCR_LOCKED);

    // scr_define_methods works on the top object, so the global object is pushed for it and
    // dropped afterwards.
    scr_push_global(state);
    scr_define_methods(state, functions);
    state->drop();
}
