// Compiled code.
#pragma once

#include "script/core/memory.h"
#include "script/core/value.h"

// An instruction or one of its operands.
using scr_word = std::uint16_t;

// The code of one function, script or eval text. All its texts are interned.
struct scr_function {
    const char *name = "";
    const char *source_name = "";
    int first_line = 1;
    int parameter_count = 0;
    bool script = false;
    bool lightweight = false; // its variables live in stack slots, so a call needs no scope
    bool strict = false;
    bool uses_arguments = false;
    bool has_try = false;

    scr_vector<scr_word> code;
    scr_vector<scr_function *> functions;
    scr_vector<double> numbers;
    scr_vector<scr_heap_text *> strings;
    scr_vector<scr_heap_text *> variables; // the parameters; in a lightweight function all slots of the frame

    scr_function *next = nullptr;
    unsigned char mark = 0;
};
