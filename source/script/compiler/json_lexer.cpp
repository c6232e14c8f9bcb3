#include "script/compiler/json_lexer.h"

#include "script/text/number_text.h"
#include "support/ascii.h"

scr_token scr_json_lexer::scr_lex_json()
{
    do {
        token_line_ = line_;
        skip_blanks();
    } while (accept('\n'));

    if (current_ == '-' || kx::is_digit(current_))
        return read_number();
    for (const char punctuator : std::string_view{",:[]{}"})
        if (accept(punctuator))
            return punctuator;

    switch (current_) {
    case 0:
        return SCR_TOKEN_END;
    case '"':
        return read_string();
    case 'f':
        return read_keyword("false"_token);
    case 'n':
        return read_keyword("null"_token);
    case 't':
        return read_keyword("true"_token);
    default:
        fail_at_character(current_);
    }
}

scr_token scr_json_lexer::read_keyword(scr_token keyword)
{
    for (const char letter : scr_keywords[keyword - SCR_FIRST_KEYWORD])
        if (!accept(letter))
            scr_lex_error("expected '%c'", letter);
    return keyword;
}

scr_token scr_json_lexer::read_number()
{
    const char *start = position_;
    accept('-');
    if (!accept('0') && !skip_digits())
        scr_lex_error("unexpected non-digit");
    if (accept('.') && !skip_digits())
        scr_lex_error("missing digits after decimal point");
    skip_exponent("missing digits after exponent indicator");
    token_number_ = scr_strtod(start).value;
    return SCR_TOKEN_NUMBER;
}

scr_token scr_json_lexer::read_string()
{
    text_.truncate(0);
    scr_next_char();
    while (!accept('"'))
        text_.append_char(read_string_char());
    return SCR_TOKEN_STRING;
}

char16_t scr_json_lexer::read_string_char()
{
    // Unlike the current character, this one tells U+2028 and U+2029 from a line feed.
    const char16_t character = scr_utf8_decode(position_).character;
    if (character == 0)
        scr_lex_error("unterminated string");
    if (character < ' ')
        scr_lex_error("invalid control character in string");
    scr_next_char();
    if (character != '\\')
        return character;

    if (current_ == 'u')
        return read_hex_escape(4);
    const std::size_t escape = std::u16string_view{u"\"\\/bfnrt"}.find(current_);
    if (escape == std::u16string_view::npos)
        scr_lex_error("invalid escape sequence");
    scr_next_char();
    return u"\"\\/\b\f\n\r\t"[escape];
}
