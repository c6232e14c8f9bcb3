/*
 * Decodes UTF-8 source one character at a time for the lexers built on it. current_ is the
 * character at hand, position_ its first byte and next_ the place where reading goes on;
 * scr_next_char moves all three. A zero in current_ marks the end. The skip and read helpers work
 * from there, and scr_lex_error raises a syntax error at the line in token_line_.
 */
#include "script/compiler/scanner.h"

#include "script/text/unicode.h"
#include "support/checked.h"

scr_scanner::scr_scanner(scr_state *state, const char *source_name, const char *source)
    : state_(state), position_(source), text_(state), source_name_(source_name), next_(source)
{
    scr_next_char();
}

void scr_scanner::scr_lex_error(const char *format, ...) const
{
    SCR_FORMAT_ARGUMENTS(message, format);
    scr_raise_at(state_, SCR_SYNTAX_ERROR, source_name_, token_line_, message.data());
}

void scr_scanner::fail_at_character(char16_t character) const
{
    if (character >= ' ' && character <= '~')
        scr_lex_error("unexpected character: '%c'", character);
    scr_lex_error("unexpected character: \\u%04X", character);
}

void scr_scanner::scr_next_char()
{
    const auto [character, size] = scr_utf8_decode(next_);
    position_ = next_;
    next_ += size;
    current_ = character;
    if (!scr_char_is_line_terminator(character))
        return;

    // `\r\n` counts as one newline, and each line terminator becomes '\n' in current_, so callers
    // test for that alone.
    if (character == '\r' && *next_ == '\n')
        ++next_;
    current_ = '\n';
    line_ = kx::saturating_add(line_, 1);
}

void scr_scanner::skip(int count)
{
    while (count-- > 0)
        scr_next_char();
}

bool scr_scanner::accept(char16_t character)
{
    if (current_ != character)
        return false;
    scr_next_char();
    return true;
}

void scr_scanner::skip_blanks()
{
    // Newlines are left out, since scr_lex must see them.
    constexpr std::u16string_view blanks = u" \t\v\f\u00A0\uFEFF";
    while (blanks.find(current_) != blanks.npos)
        scr_next_char();
}

bool scr_scanner::skip_digits()
{
    const char *start = position_;
    while (kx::is_digit(current_))
        scr_next_char();
    return position_ != start;
}

void scr_scanner::skip_exponent(const char *complaint)
{
    if (!accept('e') && !accept('E'))
        return;
    if (!accept('+'))
        accept('-');
    if (!skip_digits())
        scr_lex_error("%s", complaint);
}

// Expects current_ on the `x` or `u`: for `\x41` it checks two digits, then skips three characters
// and returns 0x41.
char16_t scr_scanner::read_hex_escape(int digit_count)
{
    const int value = scr_hex_value(position_ + 1, digit_count);
    if (value < 0)
        scr_lex_error("malformed escape sequence");
    skip(1 + digit_count);
    return static_cast<char16_t>(value);
}
