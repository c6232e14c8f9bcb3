/*
 * Cuts script text into tokens, one for each call of scr_lex. That call skips blanks, newlines and
 * comments, then read_token picks a reader by the first character. Whether a slash divides or
 * opens a regular expression, and whether a newline ends a statement, depends on previous_, so
 * each token returned is stored there. Readers of words, strings and regular expressions collect
 * characters in text_; intern_text turns them into token_text_ and empties the buffer for the next
 * token.
 */
#include "script/compiler/lexer.h"

#include "script/text/number_text.h"
#include "script/text/unicode.h"

namespace {

bool is_word_start(char16_t c)
{
    return c == '$' || c == '_' || scr_char_is_alpha(c);
}

bool is_word_part(char16_t c)
{
    return kx::is_digit(c) || is_word_start(c);
}

bool is_one_of(char16_t c, std::u16string_view characters)
{
    return characters.find(c) != characters.npos;
}

bool ends_statement_at_newline(scr_token token)
{
    return token == "break"_token || token == "continue"_token || token == "return"_token || token == "throw"_token;
}

// After these a slash divides; anywhere else it opens a regular expression.
bool ends_operand(scr_token token)
{
    constexpr scr_token enders[] = {
        ')',           ']',          '}',          SCR_TOKEN_IDENTIFIER, SCR_TOKEN_NUMBER, SCR_TOKEN_STRING,
        "false"_token, "null"_token, "this"_token, "true"_token,         "++"_token,       "--"_token};
    return std::ranges::find(enders, token) != std::end(enders);
}

} // namespace

scr_token scr_lexer::scr_lex()
{
    follows_newline_ = false;
    for (;;) {
        // Taken anew on each round, so that the token gets the line it starts on, not that of the
        // newlines or comments before it.
        token_line_ = line_;
        skip_blanks();
        if (accept('\n')) {
            follows_newline_ = true;
            // `return` at the end of a line yields ';' at once, so an expression on the next line
            // becomes a statement of its own.
            if (ends_statement_at_newline(previous_))
                return previous_ = ';';
        } else if (!skip_comment()) {
            return previous_ = read_token();
        }
    }
}

bool scr_lexer::skip_comment()
{
    if (current_ != '/' || (position_[1] != '/' && position_[1] != '*'))
        return false;
    const bool to_line_end = position_[1] == '/';
    skip(2);

    if (to_line_end) {
        // The newline itself stays unread, so scr_lex still sees it and sets follows_newline_.
        while (current_ != '\n' && current_ != 0)
            scr_next_char();
        return true;
    }
    for (; current_ != '*' || position_[1] != '/'; scr_next_char())
        if (current_ == 0)
            scr_lex_error("multi-line comment not terminated");
    skip(2);
    return true;
}

scr_token scr_lexer::read_token()
{
    if (current_ == 0)
        return SCR_TOKEN_END;
    if (kx::is_digit(current_) || (current_ == '.' && kx::is_digit(position_[1])))
        return read_number();
    if (current_ == '"' || current_ == '\'')
        return read_string();
    if (current_ == '/' && !ends_operand(previous_))
        return read_regexp();
    if (is_one_of(current_, u"!%&*+-/<=>^|"))
        return read_operator();
    if (!is_one_of(current_, u"(),.:;?[]{}~"))
        return read_word();

    const scr_token punctuator = current_;
    scr_next_char();
    return punctuator;
}

scr_token scr_lexer::read_operator()
{
    scr_token token = current_;
    std::size_t size = 1;
    // The longest spelling wins whatever the order of the table: `>>>=` may match `>>` and `>>>`
    // first, but only a longer match replaces the one kept. With no match the token is the single
    // character.
    for (const std::string_view &spelling : scr_operators) {
        if (spelling[0] == current_ && spelling.size() > size &&
            std::strncmp(position_, spelling.data(), spelling.size()) == 0) {
            token = SCR_FIRST_OPERATOR + static_cast<int>(&spelling - scr_operators);
            size = spelling.size();
        }
    }
    skip(static_cast<int>(size));
    return token;
}

void scr_lexer::intern_text()
{
    token_text_ = scr_intern(state_, scr_until_nul(text_.view()));
    text_.truncate(0);
}

scr_token scr_lexer::read_word()
{
    if (!take_word_char(is_word_start))
        fail_at_character(current_);
    while (take_word_char(is_word_part))
        continue;

    intern_text();
    const int keyword = scr_find_word(scr_keywords, token_text_->view());
    return keyword < 0 ? SCR_TOKEN_IDENTIFIER : SCR_FIRST_KEYWORD + keyword;
}

bool scr_lexer::take_word_char(bool (*is_allowed)(char16_t))
{
    // An unescaped character that does not fit merely ends the word and stays unread; an escaped
    // one that does not fit is an error.
    if (!accept('\\')) {
        if (!is_allowed(current_))
            return false;
        text_.append_char(current_);
        scr_next_char();
        return true;
    }

    if (current_ != 'u' || scr_hex_value(position_ + 1, 4) < 0)
        scr_lex_error("unexpected escape sequence");
    const char16_t escaped = read_hex_escape(4);
    if (!is_allowed(escaped))
        fail_at_character(escaped);
    text_.append_char(escaped);
    return true;
}

scr_token scr_lexer::read_number()
{
    const char *start = position_;
    if (scr_has_hex_prefix(start)) {
        if (!kx::is_hex_digit(start[2]))
            scr_lex_error("malformed hexadecimal number");
        const auto [value, end] = scr_parse_digits(start + 2, 16);
        skip_to(end);
        token_number_ = value;
        return SCR_TOKEN_NUMBER;
    }

    if (current_ == '0' && kx::is_digit(start[1]))
        scr_lex_error("number with leading zero");
    // These steps check the form and move the cursor; scr_strtod then converts the same text from
    // its start. Digits may be absent on one side of the dot, as in `5.` and `.5`.
    skip_digits();
    if (accept('.'))
        skip_digits();
    skip_exponent("missing exponent");
    if (is_word_start(current_))
        scr_lex_error("number with letter suffix");
    token_number_ = scr_strtod(start).value;
    return SCR_TOKEN_NUMBER;
}

scr_token scr_lexer::read_string()
{
    const char16_t quote = current_;
    scr_next_char();
    while (!accept(quote)) {
        if (current_ == 0 || current_ == '\n')
            scr_lex_error("string not terminated");
        if (accept('\\')) {
            read_string_escape();
        } else {
            text_.append_char(current_);
            scr_next_char();
        }
    }
    intern_text();
    return SCR_TOKEN_STRING;
}

void scr_lexer::read_string_escape()
{
    if (current_ == 0)
        scr_lex_error("unterminated escape sequence");
    // read_hex_escape moves past the digits itself, so this path must not reach the scr_next_char
    // at the end.
    if (current_ == 'x' || current_ == 'u')
        return text_.append_char(read_hex_escape(current_ == 'x' ? 2 : 4));

    // An escaped newline adds nothing and so continues the string on the next line; a character
    // with no special meaning stands for itself.
    if (const std::size_t letter = scr_escape_letters.find(*position_); letter != std::string_view::npos)
        text_.append(scr_escaped_controls[letter]);
    else if (current_ != '\n')
        text_.append_char(current_ == '0' ? u'\0' : current_);
    scr_next_char();
}

scr_token scr_lexer::read_regexp()
{
    scr_next_char();
    // Inside brackets a slash does not end the expression. A backslash is kept except before a
    // slash, and the character after it is taken without being examined, so `\[` opens no class.
    // `/[/]\//` gives the text `[/]/`.
    for (bool in_class = false; in_class || !accept('/'); take_regexp_char()) {
        if (current_ == '[' || current_ == ']')
            in_class = current_ == '[';
        else if (accept('\\') && current_ != '/')
            text_.append('\\');
    }
    token_number_ = read_regexp_flags();
    intern_text();
    return SCR_TOKEN_REGEXP;
}

void scr_lexer::take_regexp_char()
{
    if (current_ == 0 || current_ == '\n')
        scr_lex_error("regular expression not terminated");
    text_.append_char(current_);
    scr_next_char();
}

int scr_lexer::read_regexp_flags()
{
    int flags = 0;
    int repeated = 0;
    for (; is_word_part(current_); scr_next_char()) {
        const int flag = scr_regexp_flag(current_);
        if (!flag)
            scr_lex_error("illegal flag in regular expression: %s", scr_utf8_encode(current_).bytes.data());
        repeated |= flags & flag;
        flags |= flag;
    }
    if (repeated)
        scr_lex_error("duplicated flag in regular expression");
    return flags;
}
