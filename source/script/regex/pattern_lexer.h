// Splits a pattern into tokens, and fills the character classes of its program.
#pragma once

#include "script/regex/program.h"

// Thrown while a pattern is compiled; scr_regex_compile catches it.
struct scr_regex_error {
    const char *message;
};

// The maximum of a repetition that has none; also the least count that is too large.
constexpr int SCR_REGEX_UNBOUNDED = 255;

struct scr_regex_token {
    enum Kind {
        end,
        bar,
        open_capture,
        open_group,
        open_lookahead,
        open_negative_lookahead,
        close,
        question_mark,
        quantifier, // from `value` to `maximum` times
        assertion,  // the instruction `opcode`
        atom,       // the instruction `opcode` with the operand `value`
    };

    Kind kind;
    scr_regex_opcode opcode = SCR_RI_MATCH;
    int value = 0;
    int maximum = 0;
};

class scr_regex_lexer {
public:
    scr_regex_lexer(const char *pattern, scr_regex &program) : next_(pattern), program_(program) {}

    scr_regex_token scr_regex_lex();

private:
    struct Char {
        enum Form {
            bare,    // may be syntax
            escaped, // a backslash gave it a meaning of its own: \d, \b, \1
            literal, // stands for a character, whatever that is: \-, \x2A, \n
        };

        char16_t code;
        Form form;

        bool is(char16_t syntax) const { return form == bare && code == syntax; }
    };

    bool accept(std::string_view text);
    char16_t take_char();
    Char scr_regex_next_char();
    Char read_escape();

    scr_regex_token lex_bare(char16_t c);
    scr_regex_token lex_escape(char16_t c);
    scr_regex_token lex_open();
    scr_regex_token scr_regex_lex_count();
    int read_count();
    scr_regex_token scr_regex_lex_class();
    int scr_regex_new_class();

    const char *next_;
    scr_regex &program_;
};
