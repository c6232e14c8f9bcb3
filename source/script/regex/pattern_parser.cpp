/*
 * Builds the tree of a pattern by recursive descent: alternations hold sequences, sequences hold
 * terms, and a term is an atom with an optional repetition. The parser keeps one token in hand,
 * and each step looks at it before taking the next from the lexer. Children enter the tree before
 * their parent, so a node's size and emptiness follow from finished nodes. Sizes are checked as
 * they grow, which rejects a pattern that would expand too far before it is compiled. An error
 * abandons the whole parse by exception.
 */
#include "script/regex/pattern_tree.h"

using Node = scr_regex_node;
using Token = scr_regex_token;

namespace {

constexpr int max_program_size = 32768;
constexpr int frame_size = 6; // the instructions that search for a start, and those that end a match
// Each open group adds several calls to the stack, so this bounds the recursion.
constexpr int max_nesting = 256;

int checked_size(int size)
{
    if (size > max_program_size)
        throw scr_regex_error{"program too large"};
    return size;
}

// The instructions for an operand of the given size. Each optional round costs one more
// instruction, and an unbounded loop costs one extra copy and two more: with size 3, `{2,4}` takes
// 4 * 4 - 2 = 14 and `{2,}` takes 3 * 3 + 2 = 11. An empty operand stays at 0 whatever its counts.
int repetition_size(int operand, int minimum, int maximum)
{
    if (operand == 0 || minimum == maximum)
        return operand * minimum;
    if (maximum == SCR_REGEX_UNBOUNDED)
        return operand * (minimum + 1) + 2;
    return maximum * (operand + 1) - minimum;
}

class Parser {
public:
    // Reads the first token at once, so a lexer error can already be thrown here.
    Parser(const char *pattern, scr_regex &program, scr_regex_tree &tree)
        : lexer_(pattern, program), program_(program), tree_(tree), token_(lexer_.scr_regex_lex())
    {
        closed_groups_.fill(Node::none);
    }

    int parse()
    {
        const int root = scr_regex_parse_alternation();
        // The alternation stops at the end or at a ')', and one seen here has no group to close.
        if (token_.kind != Token::end)
            throw scr_regex_error{"unmatched ')'"};
        checked_size(tree_[root].size + frame_size);
        return root;
    }

private:
    // The next token is lexed before the current one is returned, so the lexer runs one token
    // ahead of the tree.
    Token take() { return std::exchange(token_, lexer_.scr_regex_lex()); }

    bool accept(Token::Kind kind)
    {
        if (token_.kind != kind)
            return false;
        take();
        return true;
    }

    // Returns the node's index. Indices stay valid as the tree grows, so links are stored as
    // indices.
    int scr_regex_new_node(const Node &node)
    {
        checked_size(node.size);
        tree_.push(node);
        return tree_.size() - 1;
    }

    // Links `child` after `last`, the child added before it.
    void adopt(Node &parent, int &last, int child, int overhead)
    {
        (last == Node::none ? parent.child : tree_[last].sibling) = child;
        // `last` belongs to the caller and makes appending take one step, without a walk along the
        // siblings.
        last = child;
        parent.size = checked_size(parent.size + tree_[child].size + overhead);
    }

    int scr_regex_parse_alternation()
    {
        Node choice{.kind = SCR_RN_ALT};
        int last = Node::none;
        do {
            const int branch = scr_regex_parse_sequence();
            // Each branch after the first costs two more instructions: `a|b|c` has size 3 + 2 * 2
            // = 7.
            adopt(choice, last, branch, last == Node::none ? 0 : 2);
            choice.nullable |= tree_[branch].nullable;
            choice.may_be_empty |= tree_[branch].may_be_empty;
        } while (accept(Token::bar));
        // A lone branch is returned as it is, without a choice node around it.
        return choice.child == last ? last : scr_regex_new_node(choice);
    }

    int scr_regex_parse_sequence()
    {
        // Both flags start true because a sequence without terms matches the empty text; one term
        // that must consume something clears them.
        Node sequence{.kind = SCR_RN_CAT, .nullable = true, .may_be_empty = true};
        int last = Node::none;
        while (token_.kind != Token::end && token_.kind != Token::close && token_.kind != Token::bar) {
            const int term = scr_regex_parse_term();
            // A term such as `a{0}` has no instructions and is left out. Groups inside it keep
            // their numbers.
            if (tree_[term].size == 0)
                continue;
            adopt(sequence, last, term, 0);
            sequence.nullable &= tree_[term].nullable;
            sequence.may_be_empty &= tree_[term].may_be_empty;
        }
        return scr_regex_new_node(sequence);
    }

    int scr_regex_parse_term()
    {
        // Returns before looking for a quantifier, so the `*` of `^*` becomes the start of the
        // next term and is a syntax error. Lookaheads are read as atoms and can be repeated.
        if (token_.kind == Token::assertion)
            return scr_regex_new_node(
                {.kind = SCR_RN_LEAF, .opcode = take().opcode, .nullable = true, .may_be_empty = true, .size = 1});

        // Taken before the atom is parsed, so the groups inside it are those from here up to the
        // new capture count.
        const int first_group = program_.capture_count;
        const int atom = scr_regex_parse_atom();
        if (token_.kind != Token::quantifier && token_.kind != Token::question_mark)
            return atom;
        const Token count = take();
        const bool lazy = accept(Token::question_mark);
        return scr_regex_new_repeat(atom, count.value, count.maximum, lazy, first_group);
    }

    int scr_regex_new_repeat(int child, int minimum, int maximum, bool lazy, int first_group)
    {
        const Node &operand = tree_[child];
        // `(a*)*` is refused here. An operand that is merely may_be_empty, such as the `\1` in
        // `(a)\1*`, is accepted and keeps that flag.
        if (maximum == SCR_REGEX_UNBOUNDED && operand.nullable)
            throw scr_regex_error{"infinite loop matching the empty string"};
        // Clearing the groups costs one instruction a round: `(a)+` has an operand of 3 + 1, so
        // its size is 4 * 2 + 2 = 10. An empty operand must not get it, or its size would no
        // longer be 0.
        const bool clears = first_group < program_.capture_count && operand.size > 0;
        return scr_regex_new_node({.kind = SCR_RN_REPEAT,
                                   .lazy = lazy,
                                   .nullable = minimum == 0 || operand.nullable,
                                   .may_be_empty = minimum == 0 || operand.may_be_empty,
                                   .value = minimum,
                                   .maximum = maximum,
                                   .size = repetition_size(operand.size + clears, minimum, maximum),
                                   .first_group = first_group,
                                   .end_group = clears ? program_.capture_count : first_group,
                                   .child = child});
    }

    int scr_regex_parse_atom()
    {
        const Token token = take();
        switch (token.kind) {
        case Token::atom:
            return leaf(token);
        case Token::open_capture:
            return capturing_group();
        case Token::open_group:
            return group_body();
        case Token::open_lookahead:
            return lookahead(SCR_RI_LOOKAHEAD);
        case Token::open_negative_lookahead:
            return lookahead(SCR_RI_NEG_LOOKAHEAD);
        default:
            throw scr_regex_error{"syntax error"};
        }
    }

    int leaf(const Token &token)
    {
        Node node{.kind = SCR_RN_LEAF, .opcode = token.opcode, .value = token.value, .size = 1};
        if (token.opcode == SCR_RI_BACKREF) {
            // The range test comes first because the lexer passes numbers up to 99. The group must
            // be closed, so `\1(a)` and `(a\1)` are errors. The lexer could not check this: in
            // `(a)\1` it reads `\1` before group 1 is recorded as closed.
            if (token.value >= SCR_REGEX_MAX_CAPTURES || closed_groups_[token.value] == Node::none)
                throw scr_regex_error{"invalid back-reference"};
            node.nullable = tree_[closed_groups_[token.value]].nullable;
            node.may_be_empty = true;
        }
        return scr_regex_new_node(node);
    }

    int group_body()
    {
        // Not undone on a throw, since the parser is then discarded.
        if (++nesting_ > max_nesting)
            throw scr_regex_error{"program too large"};
        const int body = scr_regex_parse_alternation();
        if (!accept(Token::close))
            throw scr_regex_error{"unmatched '('"};
        --nesting_;
        return body;
    }

    int capturing_group()
    {
        if (program_.capture_count == SCR_REGEX_MAX_CAPTURES)
            throw scr_regex_error{"too many captures"};
        // Numbered before the body is parsed, so groups count by their opening parenthesis: in
        // `((a)b)` the outer one is 1. Capture 0 is the whole match, which leaves nine for groups.
        const int number = program_.capture_count++;
        const int body = group_body();
        // Recorded once the body is complete, which is what makes a reference from inside the
        // group fail. The two extra instructions save its start and end.
        return closed_groups_[number] = scr_regex_new_node({.kind = SCR_RN_GROUP,
                                                            .nullable = tree_[body].nullable,
                                                            .may_be_empty = tree_[body].may_be_empty,
                                                            .value = number,
                                                            .size = tree_[body].size + 2,
                                                            .child = body});
    }

    // The size adds the lookahead instruction and the match that ends its body. It consumes
    // nothing, so it is nullable whatever its body is.
    int lookahead(scr_regex_opcode opcode)
    {
        const int body = group_body();
        return scr_regex_new_node({.kind = SCR_RN_LOOKAHEAD,
                                   .opcode = opcode,
                                   .nullable = true,
                                   .may_be_empty = true,
                                   .size = tree_[body].size + 2,
                                   .child = body});
    }

    // Must be declared before token_: members are initialised in this order, and token_ is filled
    // by running the lexer.
    scr_regex_lexer lexer_;
    scr_regex &program_;
    scr_regex_tree &tree_;
    Token token_;
    std::array<int, SCR_REGEX_MAX_CAPTURES> closed_groups_;
    int nesting_ = 0;
};

} // namespace

int scr_regex_parse(const char *pattern, scr_regex &program, scr_regex_tree &tree)
{
    return Parser{pattern, program, tree}.parse();
}
