// The tokens of script and JSON text.
#pragma once

#include "script/core/errors.h"

// A token of one character is that character's code, and the end of the text is 0.
using scr_token = int;

enum : scr_token {
    SCR_TOKEN_END = 0,

    SCR_TOKEN_IDENTIFIER = 256,
    SCR_TOKEN_NUMBER,
    SCR_TOKEN_STRING,
    SCR_TOKEN_REGEXP,

    SCR_FIRST_OPERATOR,
};

constexpr std::string_view scr_operators[] = {"<=",  ">=",  "==",   "!=", "===", "!==", "<<", ">>",
                                              ">>>", "&&",  "||",   "+=", "-=",  "*=",  "/=", "%=",
                                              "<<=", ">>=", ">>>=", "&=", "|=",  "^=",  "++", "--"};

// Sorted.
constexpr std::string_view scr_keywords[] = {
    "break",   "case",  "catch",    "continue", "debugger", "default",    "delete", "do",    "else",   "false",
    "finally", "for",   "function", "if",       "in",       "instanceof", "new",    "null",  "return", "switch",
    "this",    "throw", "true",     "try",      "typeof",   "var",        "void",   "while", "with"};

constexpr scr_token SCR_FIRST_KEYWORD = SCR_FIRST_OPERATOR + std::size(scr_operators);

// The index of a word in a sorted table, or -1.
constexpr int scr_find_word(std::span<const std::string_view> table, std::string_view word)
{
    const auto found = std::lower_bound(table.begin(), table.end(), word);
    return found != table.end() && *found == word ? static_cast<int>(found - table.begin()) : -1;
}

// An operator or keyword by its spelling, as in "while"_token. A spelling that is neither does not compile.
consteval scr_token operator""_token(const char *text, std::size_t size)
{
    const std::string_view spelling{text, size};
    if (const int keyword = scr_find_word(scr_keywords, spelling); keyword >= 0)
        return SCR_FIRST_KEYWORD + keyword;
    int index = 0;
    while (scr_operators[index] != spelling)
        ++index;
    return SCR_FIRST_OPERATOR + index;
}

// How messages quote a token.
inline scr_message scr_token_name(scr_token token)
{
    constexpr const char *scr_token_names[] = {"(identifier)", "(number)", "(string)", "(regexp)"};
    if (token == SCR_TOKEN_END)
        return scr_format("(end-of-file)");
    if (token < SCR_TOKEN_IDENTIFIER)
        return scr_format("'%c'", token);
    if (token < SCR_FIRST_OPERATOR)
        return scr_format("%s", scr_token_names[token - SCR_TOKEN_IDENTIFIER]);
    if (token < SCR_FIRST_KEYWORD)
        return scr_format("'%s'", scr_operators[token - SCR_FIRST_OPERATOR].data());
    return scr_format("'%s'", scr_keywords[token - SCR_FIRST_KEYWORD].data());
}
