// The parse tree of a pattern.
#pragma once

#include "script/regex/pattern_lexer.h"

enum scr_regex_node_kind : unsigned char {
    SCR_RN_CAT, // its children in sequence; possibly none
    SCR_RN_ALT, // one of its children
    SCR_RN_REPEAT,
    SCR_RN_GROUP,     // captures its child as group `value`
    SCR_RN_LOOKAHEAD, // of either sense, as `opcode` says
    SCR_RN_LEAF,      // the one instruction `opcode` with the operand `value`
};

// Nodes refer to each other by their index in one list. What the compiler needs to know of a subtree is worked out as
// its root is made, so that only the nesting of groups costs stack.
struct scr_regex_node {
    static constexpr int none = -1;

    scr_regex_node_kind kind;
    scr_regex_opcode opcode = SCR_RI_MATCH;
    bool lazy = false;
    bool nullable = false;     // it can match the empty text
    bool may_be_empty = false; // that, or it can through a back-reference to a group that took no part
    int value = 0;             // for a repetition, its minimum
    int maximum = 0;
    int size = 0; // in instructions
    // For a repetition, the groups inside its operand: each round starts with them unset (ECMA-262 5.1, 15.10.2.5).
    int first_group = 0;
    int end_group = 0;
    int child = none;
    int sibling = none;
};

using scr_regex_tree = scr_local_vector<scr_regex_node>;

// Fills the tree and the program's classes and capture count, and returns the root. Throws scr_regex_error.
int scr_regex_parse(const char *pattern, scr_regex &program, scr_regex_tree &tree);
