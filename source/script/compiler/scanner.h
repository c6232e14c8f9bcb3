// What the lexers of script and JSON text share: reading characters, and reporting errors with their line.
#pragma once

#include "script/compiler/tokens.h"
#include "script/text/text.h"

class scr_scanner {
public:
    // Both texts must stay in place while the scanner lives.
    scr_scanner(scr_state *state, const char *source_name, const char *source);

    // Of the latest token.
    int token_line() const { return token_line_; }
    double token_number() const { return token_number_; }

    const char *source_name() const { return source_name_; }

    // Throws a SyntaxError for the line of the latest token.
    [[noreturn]] SCR_PRINTF(2) void scr_lex_error(const char *format, ...) const;

protected:
    // Moves to the next character. Must not be called at the end of the text.
    void scr_next_char();
    void skip(int count);
    void skip_to(const char *end) { skip(static_cast<int>(end - position_)); }
    bool accept(char16_t character);

    void skip_blanks();
    bool skip_digits();

    // Skips the exponent of a number, if there is one; `complaint` is the error when its digits are missing.
    void skip_exponent(const char *complaint);

    // Reads the letter x or u of an escape and the digits after it.
    char16_t read_hex_escape(int digit_count);

    [[noreturn]] void fail_at_character(char16_t character) const;

    scr_state *state_;
    const char *position_; // of the current character
    char16_t current_ = 0; // 0 at the end of the text; '\n' for any line terminator
    int line_ = 1;
    int token_line_ = 1;
    double token_number_ = 0;
    scr_text_buffer text_;

private:
    const char *source_name_;
    const char *next_;
};
