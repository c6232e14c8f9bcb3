// The syntax tree.
#pragma once

#include "script/core/opcodes.h"
#include "support/function_ref.h"

// Each kind of node, and what its children a, b, c and d are. An empty list is a null child.
// clang-format off
#define SCR_NODE_KINDS(X)                                                                                              \
    X(list)           /* element, rest */                                                                              \
    X(fundec)         /* name, parameters, body */                                                                     \
    X(identifier)     /* a name that is declared, a member name or a label */                                          \
    X(exp_identifier) /* a variable reference */                                                                       \
    X(exp_number) X(exp_string) X(exp_regexp)                                                                          \
    X(exp_undef)      /* a hole in an array literal */                                                                 \
    X(exp_null) X(exp_true) X(exp_false) X(exp_this)                                                                   \
    X(exp_array)      /* elements */                                                                                   \
    X(exp_object)     /* properties */                                                                                 \
    X(exp_prop_val)   /* name, value */                                                                                \
    X(exp_prop_get) X(exp_prop_set) X(exp_fun) /* name, parameters, body */                                            \
    X(exp_index)      /* object, index */                                                                              \
    X(exp_member)     /* object, name */                                                                               \
    X(exp_call) X(exp_new) /* callee, arguments */                                                                     \
    X(exp_postinc) X(exp_postdec) X(exp_delete) X(exp_void) X(exp_typeof) X(exp_preinc) X(exp_predec)                  \
    X(exp_pos) X(exp_neg) X(exp_bitnot) X(exp_lognot) /* operand */                                                    \
    X(exp_mod) X(exp_div) X(exp_mul) X(exp_sub) X(exp_add) X(exp_ushr) X(exp_shr) X(exp_shl)                           \
    X(exp_in) X(exp_instanceof) X(exp_ge) X(exp_le) X(exp_gt) X(exp_lt)                                                \
    X(exp_strictne) X(exp_stricteq) X(exp_ne) X(exp_eq)                                                                \
    X(exp_bitand) X(exp_bitxor) X(exp_bitor) X(exp_logand) X(exp_logor) /* left, right */                              \
    X(exp_cond)       /* test, value if true, value if false */                                                        \
    X(exp_ass) X(exp_ass_mul) X(exp_ass_div) X(exp_ass_mod) X(exp_ass_add) X(exp_ass_sub) X(exp_ass_shl)               \
    X(exp_ass_shr) X(exp_ass_ushr) X(exp_ass_bitand) X(exp_ass_bitxor) X(exp_ass_bitor) /* target, value */            \
    X(exp_comma)      /* left, right */                                                                                \
    X(exp_var)        /* name, initialiser */                                                                          \
    X(stm_block)      /* statements; an expression statement is the expression itself */                               \
    X(stm_empty)                                                                                                       \
    X(stm_var)        /* declarations */                                                                               \
    X(stm_if)         /* test, then, else */                                                                           \
    X(stm_do)         /* body, test */                                                                                 \
    X(stm_while)      /* test, body */                                                                                 \
    X(stm_for) X(stm_for_var)       /* expression or declarations, test, update, body */                               \
    X(stm_for_in) X(stm_for_in_var) /* target or declarations, object, body */                                         \
    X(stm_continue) X(stm_break)    /* label */                                                                        \
    X(stm_return)     /* value */                                                                                      \
    X(stm_with)       /* object, body */                                                                               \
    X(stm_switch)     /* discriminant, clauses */                                                                      \
    X(stm_throw)      /* value */                                                                                      \
    X(stm_try)        /* block, catch name, catch block, finally block */                                              \
    X(stm_debugger)                                                                                                    \
    X(stm_label)      /* label, statement */                                                                           \
    X(stm_case)       /* test, statements */                                                                           \
    X(stm_default)    /* statements */
// clang-format on

enum class scr_node_kind {
#define X(kind) kind,
    SCR_NODE_KINDS(X)
#undef X
};

const char *scr_node_name(scr_node_kind kind);

// The instruction that computes an operator, or the operation of an increment or compound assignment.
std::optional<scr_opcode> scr_operator_opcode(scr_node_kind kind);

struct scr_ast_node {
    scr_node_kind kind;
    int line;
    int height; // of the tree below, list links not counted; it bounds the recursion of every walk
    scr_ast_node *a, *b, *c, *d;
    double number;          // the value of a number, or the flags of a regular expression
    scr_heap_text *text;    // interned
    scr_function *compiled; // of a function; a finally block is compiled several times, its functions only once
    scr_ast_node *next;     // all nodes of the tree, for freeing them

    bool is_function() const
    {
        using enum scr_node_kind;
        return kind == fundec || kind == exp_fun || kind == exp_prop_get || kind == exp_prop_set;
    }
};

// The elements of a list, for a range-based for loop.
class scr_elements {
public:
    explicit scr_elements(scr_ast_node *list) : list_(list) {}

    scr_elements begin() const { return *this; }
    scr_elements end() const { return scr_elements{nullptr}; }
    scr_ast_node &operator*() const { return *list_->a; }
    void operator++() { list_ = list_->b; }
    bool operator==(const scr_elements &) const = default;

private:
    scr_ast_node *list_;
};

// Visits a tree in source order, each node before its children. `visit` says whether to go on to those children.
void scr_walk(scr_ast_node *node, kx::FunctionRef<bool(scr_ast_node &)> visit);

// Replaces arithmetic on number literals by its result.
void scr_fold_constants(scr_ast_node *node);

// Owns the nodes of one compilation.
class scr_syntax_tree {
public:
    explicit scr_syntax_tree(scr_allocator &memory) : memory_(memory) {}
    scr_syntax_tree(const scr_syntax_tree &) = delete;
    scr_syntax_tree &operator=(const scr_syntax_tree &) = delete;
    ~scr_syntax_tree();

    // A zeroed node.
    scr_ast_node *scr_new_node();

private:
    scr_allocator &memory_;
    scr_ast_node *nodes_ = nullptr;
};
