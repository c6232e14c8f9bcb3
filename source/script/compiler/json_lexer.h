// The lexer of JSON text.
#pragma once

#include "script/compiler/scanner.h"

class scr_json_lexer : public scr_scanner {
public:
    scr_json_lexer(scr_state *state, const char *source) : scr_scanner(state, "JSON", source) {}

    scr_token scr_lex_json();

    // Of a string; valid until the next token is read.
    std::string_view token_text() const { return scr_until_nul(text_.view()); }

private:
    scr_token read_keyword(scr_token keyword);
    scr_token read_number();
    scr_token read_string();
    char16_t read_string_char();
};
