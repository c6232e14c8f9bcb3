// The compiled form of a calculator function (ISO 32000-1, 7.10.5).
#pragma once

#include <cstdint>

enum pdf_ps_kind : uint8_t { PDF_PS_BOOL, PDF_PS_INT, PDF_PS_REAL, PDF_PS_OPERATOR, PDF_PS_BLOCK };

/// In the alphabetical order of their names.
// clang-format off
enum class pdf_ps_operator {
    abs, add, and_, atan, bitshift, ceiling, copy, cos, cvi, cvr, div, dup, eq, exch, exp, false_, floor, ge, gt, idiv,
    if_, ifelse, index, le, ln, log, lt, mod, mul, ne, neg, not_, or_, pop, return_, roll, round, sin, sqrt, sub, true_,
    truncate, xor_,
};
// clang-format on

/// An instruction, or an entry of the stack.
struct pdf_ps_object {
    pdf_ps_kind kind;
    union {
        bool boolean;
        int integer;
        float real;
        pdf_ps_operator op;
        int block; // The index of an instruction.
    };
};

/// A conditional takes these four instructions. Its blocks follow, each ending in `return`.
enum pdf_ps_conditional_slot {
    PDF_PS_SLOT_OPERATOR,
    PDF_PS_SLOT_ELSE,
    PDF_PS_SLOT_THEN,
    PDF_PS_SLOT_END,
    PDF_PS_SLOTS
};
