// The lexer of script text.
#pragma once

#include "script/compiler/scanner.h"

class scr_lexer : public scr_scanner {
public:
    using scr_scanner::scr_scanner;

    // Reads the next token. The number of a regular expression holds its flags.
    scr_token scr_lex();

    // The interned text of an identifier, keyword, string or regular expression.
    scr_heap_text *token_text() const { return token_text_; }

    // Whether a line ended before the latest token.
    bool follows_newline() const { return follows_newline_; }

private:
    scr_token read_token();
    bool skip_comment();
    scr_token read_operator();
    scr_token read_word();
    bool take_word_char(bool (*is_allowed)(char16_t));
    scr_token read_number();
    scr_token read_string();
    void read_string_escape();
    scr_token read_regexp();
    void take_regexp_char();
    int read_regexp_flags();
    void intern_text();

    scr_token previous_ = SCR_TOKEN_END;
    scr_heap_text *token_text_ = nullptr;
    bool follows_newline_ = false;
};
