// RegExp objects, as the execution loop and the String methods use them.
#pragma once

#include "script/core/object.h"
#include "script/regex/regex.h"
#include "script/text/text.h"

// Compiles a pattern, which is a text value, and pushes a new object; throws a SyntaxError for a bad one.
scr_object *scr_new_regexp(scr_state *state, scr_value pattern, int flags);

// Searches from a byte offset on, ignoring lastIndex.
bool scr_regexp_search(scr_state *state, const scr_object *regexp, std::string_view text, int start,
                       scr_regex_captures &captures);

// Pushes the result of exec for the text in a stack slot.
void scr_regexp_exec_text(scr_state *state, scr_object *regexp, const scr_value &input);

// Appends "/source/flags".
void scr_append_regexp_literal(scr_text_buffer &buffer, std::string_view source, int flags);
