/*
 * Names node kinds, maps operators to opcodes, walks and folds syntax trees, and owns their nodes.
 * scr_walk handles a parent before its children and scr_fold_constants the children first; both go
 * through for_each_child, which also hands over null children, so both test for null. Folding
 * rewrites a node in place and drops its links to the operands, which stay on the chain that
 * scr_syntax_tree keeps through `next`. Freeing follows that chain and so does not depend on the
 * shape of the tree.
 */
#include "script/compiler/ast.h"

using enum scr_node_kind;
using enum scr_opcode;

namespace {

// Expanded from the same macro as the enumerators, so the value of a kind is the index of its
// name.
constexpr const char *scr_node_names[] = {
#define X(kind) #kind,
    SCR_NODE_KINDS(X)
#undef X
};

// A compound assignment shares the opcode of its plain operator: `x += 2` gets op_add, and the
// store is emitted separately. Kinds such as exp_logand, exp_cond and exp_ass have no entry, since
// one instruction cannot express their jumps or store.
constexpr std::pair<scr_node_kind, scr_opcode> operator_opcodes[] = {{exp_postinc, op_postinc},
                                                                     {exp_postdec, op_postdec},
                                                                     {exp_preinc, op_inc},
                                                                     {exp_predec, op_dec},
                                                                     {exp_pos, op_pos},
                                                                     {exp_neg, op_neg},
                                                                     {exp_bitnot, op_bitnot},
                                                                     {exp_lognot, op_lognot},
                                                                     {exp_mod, op_mod},
                                                                     {exp_div, op_div},
                                                                     {exp_mul, op_mul},
                                                                     {exp_sub, op_sub},
                                                                     {exp_add, op_add},
                                                                     {exp_ushr, op_ushr},
                                                                     {exp_shr, op_shr},
                                                                     {exp_shl, op_shl},
                                                                     {exp_in, op_in},
                                                                     {exp_instanceof, op_instanceof},
                                                                     {exp_ge, op_ge},
                                                                     {exp_le, op_le},
                                                                     {exp_gt, op_gt},
                                                                     {exp_lt, op_lt},
                                                                     {exp_strictne, op_strictne},
                                                                     {exp_stricteq, op_stricteq},
                                                                     {exp_ne, op_ne},
                                                                     {exp_eq, op_eq},
                                                                     {exp_bitand, op_bitand},
                                                                     {exp_bitxor, op_bitxor},
                                                                     {exp_bitor, op_bitor},
                                                                     {exp_ass_mul, op_mul},
                                                                     {exp_ass_div, op_div},
                                                                     {exp_ass_mod, op_mod},
                                                                     {exp_ass_add, op_add},
                                                                     {exp_ass_sub, op_sub},
                                                                     {exp_ass_shl, op_shl},
                                                                     {exp_ass_shr, op_shr},
                                                                     {exp_ass_ushr, op_ushr},
                                                                     {exp_ass_bitand, op_bitand},
                                                                     {exp_ass_bitxor, op_bitxor},
                                                                     {exp_ass_bitor, op_bitor}};

bool is_arithmetic(scr_node_kind kind)
{
    // These ranges rely on the order of SCR_NODE_KINDS, so moving a kind there can change what
    // gets folded. exp_lognot and the comparisons lie outside because they yield booleans, which a
    // folded number node cannot hold.
    return (kind >= exp_pos && kind <= exp_bitnot) || (kind >= exp_mod && kind <= exp_shl) ||
           (kind >= exp_bitand && kind <= exp_bitor);
}

// Lists are followed by iteration, so a long one costs no stack.
template <class Visit>
void for_each_child(scr_ast_node &node, Visit visit)
{
    if (node.kind == list) {
        // Only the elements are visited, not the cells that link them. Each cell must have a
        // non-null `a`, because the iterator dereferences it.
        for (scr_ast_node &element : scr_elements{&node})
            visit(&element);
    } else {
        for (scr_ast_node *child : {node.a, node.b, node.c, node.d})
            visit(child);
    }
}

} // namespace

const char *scr_node_name(scr_node_kind kind)
{
    return scr_node_names[static_cast<int>(kind)];
}

std::optional<scr_opcode> scr_operator_opcode(scr_node_kind kind)
{
    for (const auto &[node_kind, opcode] : operator_opcodes)
        if (node_kind == kind)
            return opcode;
    // Callers have to handle this for kinds that are not computed by a single instruction.
    return std::nullopt;
}

void scr_walk(scr_ast_node *node, kx::FunctionRef<bool(scr_ast_node &)> visit)
{
    // A false result skips the subtree below this node but not its siblings.
    if (node && visit(*node))
        for_each_child(*node, [&](scr_ast_node *child) { scr_walk(child, visit); });
}

void scr_fold_constants(scr_ast_node *node)
{
    if (!node)
        return;
    // Operands are folded first so that results move upwards: in `1 + 2 * 3` the product becomes
    // 6, and then the sum becomes 7.
    for_each_child(*node, scr_fold_constants);
    if (!is_arithmetic(node->kind) || node->a->kind != exp_number || (node->b && node->b->kind != exp_number))
        return;

    // The opcode is looked up before the kind is overwritten. A unary operator has no `b` and
    // passes 0 in its place.
    node->number = scr_calculate(*scr_operator_opcode(node->kind), node->a->number, node->b ? node->b->number : 0);
    node->kind = exp_number;
    // A number is a leaf; later walks would still descend into operands left here.
    node->a = node->b = nullptr;
}

scr_syntax_tree::~scr_syntax_tree()
{
    // The successor is read before the node that holds it is freed.
    while (nodes_)
        memory_.free(std::exchange(nodes_, nodes_->next));
}

scr_ast_node *scr_syntax_tree::scr_new_node()
{
    auto *node = memory_.create<scr_ast_node>();
    // Every node goes on the chain at birth, so one that never gets a parent is freed as well.
    node->next = std::exchange(nodes_, node);
    return node;
}
