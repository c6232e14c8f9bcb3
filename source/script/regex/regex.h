// A backtracking engine for the regular expressions of ECMA-262 5.1, 15.10.
#pragma once

#include "script/core/memory.h"

#include <array>
#include <string_view>

struct scr_regex;

enum scr_regex_flags {
    SCR_REGEX_ICASE = 1,
    SCR_REGEX_MULTILINE = 2,
};

// The whole match is capture 0.
constexpr int SCR_REGEX_MAX_CAPTURES = 10;

struct scr_regex_captures {
    static constexpr int unset = -1;

    struct Span {
        int start, end; // byte offsets
    };

    int start() const { return spans[0].start; }
    int end() const { return spans[0].end; }

    // Empty for a group that took no part.
    std::string_view group(std::string_view text, int number) const
    {
        const Span span = spans[number];
        return span.end == unset ? std::string_view{} : text.substr(span.start, span.end - span.start);
    }

    int count;
    std::array<Span, SCR_REGEX_MAX_CAPTURES> spans;
};

// Returns a program with one reference, or null and a static message in `error`.
scr_regex *scr_regex_compile(scr_allocator &memory, const char *pattern, int flags, const char *&error);

scr_regex *scr_regex_keep(scr_regex *program);

// Null is ignored.
void scr_regex_drop(scr_allocator &memory, scr_regex *program);

enum class scr_regex_result { matched, not_matched, too_many_choices };

// Finds the leftmost match from byte `start` on in a NUL-terminated text. Assertions see the text before `start`.
scr_regex_result scr_regex_match(scr_allocator &memory, const scr_regex &program, std::string_view text, int start,
                                 scr_regex_captures &captures);
