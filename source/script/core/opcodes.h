// The instruction set. Code is a sequence of 16-bit words: each instruction, then its operands.
#pragma once

#include "script/core/function.h"
#include "script/text/number_text.h"

#include <cmath>

// Each instruction, what its operands are, and its effect on the stack (deeper values first).
#define SCR_INSTRUCTIONS(X)                                                                                            \
    X(op_pop, none)           /* a -> */                                                                               \
    X(op_dup, none)           /* a -> a a */                                                                           \
    X(op_dup2, none)          /* a b -> a b a b */                                                                     \
    X(op_rot2, none)          /* a b -> b a */                                                                         \
    X(op_rot3, none)          /* a b c -> c a b */                                                                     \
    X(op_rot4, none)          /* a b c d -> d a b c */                                                                 \
    X(op_number_0, none)      /* -> 0 */                                                                               \
    X(op_number_1, none)      /* -> 1 */                                                                               \
    X(op_number_pos, integer) /* -> k */                                                                               \
    X(op_number_neg, integer) /* -> -k */                                                                              \
    X(op_number, number)      /* -> number */                                                                          \
    X(op_string, string)      /* -> text */                                                                            \
    X(op_closure, integer)    /* -> function */                                                                        \
    X(op_newarray, none)      /* -> [] */                                                                              \
    X(op_newobject, none)     /* -> {} */                                                                              \
    X(op_newregexp, regexp)   /* -> regexp */                                                                          \
    X(op_undef, none)         /* -> undefined */                                                                       \
    X(op_null, none)          /* -> null */                                                                            \
    X(op_true, none)          /* -> true */                                                                            \
    X(op_false, none)         /* -> false */                                                                           \
    X(op_this, none)          /* -> this */                                                                            \
    X(op_current, none)       /* -> the running function */                                                            \
    X(op_initlocal, integer)  /* value -> */                                                                           \
    X(op_getlocal, integer)   /* -> value */                                                                           \
    X(op_setlocal, integer)   /* value -> value */                                                                     \
    X(op_dellocal, integer)   /* -> false */                                                                           \
    X(op_initvar, name)       /* value -> */                                                                           \
    X(op_defvar, name)        /* -> */                                                                                 \
    X(op_hasvar, name)        /* -> value, or undefined when there is no such variable */                              \
    X(op_getvar, name)        /* -> value */                                                                           \
    X(op_setvar, name)        /* value -> value */                                                                     \
    X(op_delvar, name)        /* -> deleted */                                                                         \
    X(op_in, none)            /* name object -> found */                                                               \
    X(op_initprop, none)      /* object name value -> object */                                                        \
    X(op_initgetter, none)    /* object name function -> object */                                                     \
    X(op_initsetter, none)    /* object name function -> object */                                                     \
    X(op_getprop, none)       /* object name -> value */                                                               \
    X(op_getprop_s, name)     /* object -> value */                                                                    \
    X(op_setprop, none)       /* object name value -> value */                                                         \
    X(op_setprop_s, name)     /* object value -> value */                                                              \
    X(op_delprop, none)       /* object name -> deleted */                                                             \
    X(op_delprop_s, name)     /* object -> deleted */                                                                  \
    X(op_iterator, none)      /* object -> iterator; undefined and null stay */                                        \
    X(op_nextiter, none)      /* iterator -> iterator name true, or false */                                           \
    X(op_eval, none)          /* text -> result */                                                                     \
    X(op_call, integer)       /* function this arguments -> result */                                                  \
    X(op_new, integer)        /* function arguments -> result */                                                       \
    X(op_typeof, none)        /* a -> result, up to op_dec */                                                          \
    X(op_pos, none)                                                                                                    \
    X(op_neg, none)                                                                                                    \
    X(op_bitnot, none)                                                                                                 \
    X(op_lognot, none)                                                                                                 \
    X(op_inc, none)                                                                                                    \
    X(op_dec, none)                                                                                                    \
    X(op_postinc, none) /* a -> a+1 a */                                                                               \
    X(op_postdec, none) /* a -> a-1 a */                                                                               \
    X(op_mul, none)     /* a b -> result, up to op_strictne */                                                         \
    X(op_div, none)                                                                                                    \
    X(op_mod, none)                                                                                                    \
    X(op_add, none)                                                                                                    \
    X(op_sub, none)                                                                                                    \
    X(op_shl, none)                                                                                                    \
    X(op_shr, none)                                                                                                    \
    X(op_ushr, none)                                                                                                   \
    X(op_lt, none)                                                                                                     \
    X(op_gt, none)                                                                                                     \
    X(op_le, none)                                                                                                     \
    X(op_ge, none)                                                                                                     \
    X(op_eq, none)                                                                                                     \
    X(op_ne, none)                                                                                                     \
    X(op_stricteq, none)                                                                                               \
    X(op_strictne, none)                                                                                               \
    X(op_jcase, integer) /* a b -> (and jumps) when they are strictly equal, else a */                                 \
    X(op_bitand, none)   /* a b -> result, up to op_instanceof */                                                      \
    X(op_bitxor, none)                                                                                                 \
    X(op_bitor, none)                                                                                                  \
    X(op_instanceof, none)                                                                                             \
    X(op_throw, none)     /* value -> */                                                                               \
    X(op_try, integer)    /* jumps; a throw resumes after this instruction, with the value pushed */                   \
    X(op_endtry, none)    /* -> */                                                                                     \
    X(op_catch, name)     /* value -> ; opens a scope that holds it */                                                 \
    X(op_endcatch, none)  /* -> */                                                                                     \
    X(op_with, none)      /* object -> ; opens a scope over it */                                                      \
    X(op_endwith, none)   /* -> */                                                                                     \
    X(op_debugger, none)  /* -> */                                                                                     \
    X(op_jump, integer)   /* -> */                                                                                     \
    X(op_jtrue, integer)  /* condition -> */                                                                           \
    X(op_jfalse, integer) /* condition -> */                                                                           \
    X(op_return, none)    /* result -> result */                                                                       \
    X(op_line, integer)   /* -> */

enum class scr_opcode : scr_word {
#define X(opcode, operands) opcode,
    SCR_INSTRUCTIONS(X)
#undef X
};

inline double scr_remainder(double a, double b)
{
    // The integer division is many times faster, and exact where it applies.
    const int dividend = scr_double_to_int(a);
    const int divisor = scr_double_to_int(b);
    if (dividend > 0 && divisor > 0 && dividend == a && divisor == b)
        return dividend % divisor;
    return std::fmod(a, b);
}

// What the instructions on numbers compute, at run time and when constants are folded. The unary ones ignore `b`.
[[gnu::always_inline]] inline double scr_calculate(scr_opcode opcode, double a, double b = 0)
{
    using enum scr_opcode;
    const auto bits = scr_double_to_int32;
    const auto shift = [&] { return bits(b) & 31; };

    // clang-format off
    switch (opcode) {
    case op_neg: return -a;
    case op_bitnot: return ~bits(a);
    case op_inc: return a + 1;
    case op_dec: return a - 1;
    case op_mul: return a * b;
    case op_div: return a / b;
    case op_mod: return scr_remainder(a, b);
    case op_add: return a + b;
    case op_sub: return a - b;
    case op_shl: return bits(a) << shift();
    case op_shr: return bits(a) >> shift();
    case op_ushr: return static_cast<std::uint32_t>(bits(a)) >> shift();
    case op_bitand: return bits(a) & bits(b);
    case op_bitxor: return bits(a) ^ bits(b);
    case op_bitor: return bits(a) | bits(b);
    default: return a;
    }
    // clang-format on
}
