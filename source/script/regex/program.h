// A compiled regular expression.
#pragma once

#include "script/regex/regex.h"
#include "script/text/unicode.h"

constexpr int SCR_REGEX_MAX_CLASSES = 16;
constexpr int SCR_REGEX_MAX_RANGES = 31;

struct scr_regex_range {
    char16_t first, last;
};

struct scr_regex_class {
    int count;
    std::array<scr_regex_range, SCR_REGEX_MAX_RANGES> ranges;
};

enum scr_regex_opcode : unsigned char {
    SCR_RI_MATCH,
    SCR_RI_JUMP,          // to `target`
    SCR_RI_SPLIT,         // tries `target`, and on failure `operand`
    SCR_RI_LOOKAHEAD,     // the body follows and ends with a match; the rest is at `target`
    SCR_RI_NEG_LOOKAHEAD, // likewise
    SCR_RI_ANY_NL,
    SCR_RI_ANY,
    SCR_RI_CHAR,      // `operand`, canonical when case is ignored
    SCR_RI_CLASS,     // number `operand`
    SCR_RI_NEG_CLASS, // likewise
    SCR_RI_BACKREF,   // to group `operand`
    SCR_RI_BOL,
    SCR_RI_EOL,
    SCR_RI_WORD,
    SCR_RI_NOT_WORD,
    SCR_RI_SAVE_START,    // of span `operand`
    SCR_RI_SAVE_END,      // likewise
    SCR_RI_JUMP_IF_EMPTY, // to `target`, when nothing was consumed since the start of span `operand` was saved
    SCR_RI_CLEAR_SPANS    // forgets spans `operand` up to, not including, `target`
};

struct scr_regex_inst {
    scr_regex_opcode opcode;
    int operand;
    int target;
};

struct scr_regex {
    int references = 1;
    int flags;
    int capture_count = 1;
    int span_count; // the captures, then one for each loop whose body may consume nothing
    int class_count;
    std::array<scr_regex_class, SCR_REGEX_MAX_CLASSES> classes;
    scr_vector<scr_regex_inst> code;
};

// ECMA-262 5.1, 15.10.2.8, Canonicalize.
inline char16_t scr_regex_canon(char16_t c)
{
    const char16_t upper = scr_char_to_upper(c);
    return c >= 0x80 && upper < 0x80 ? c : upper;
}
