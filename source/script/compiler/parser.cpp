// The parser's tokens, nodes and limits, and the rules for names and functions.
#include "script/compiler/parser.h"

using enum scr_node_kind;

namespace {

constexpr int max_parse_depth = 100;

// Levels give their depth back, so chains inside nested parentheses make a tree far higher than the parse is deep.
constexpr int max_tree_height = 1000;

} // namespace

// Reads the first token, as the rules expect lookahead_ to be filled. The source text must outlive
// the parser, because the lexer keeps pointers into it.
scr_parser::scr_parser(scr_state *state, scr_syntax_tree &tree, const char *source_name, const char *source)
    : state_(state), tree_(tree), lexer_(state, source_name, source)
{
    scr_advance();
}

bool scr_parser::accept(scr_token token)
{
    if (lookahead_ != token)
        return false;
    scr_advance();
    return true;
}

void scr_parser::expect(scr_token token)
{
    if (!accept(token))
        fail_expecting(scr_token_name(token).data());
}

void scr_parser::fail_expecting(const char *expected) const
{
    lexer_.scr_lex_error("unexpected token: %s (expected %s)", scr_token_name(lookahead_).data(), expected);
}

void scr_parser::scr_parse_warning(const char *message) const
{
    state_->report(state_, scr_format("%s:%d: warning: %s", lexer_.source_name(), lexer_.token_line(), message).data());
}

// The caller must be inside a guard from open_level, or the added depth would not be given back.
void scr_parser::deepen()
{
    if (++depth_ > max_parse_depth)
        lexer_.scr_lex_error("too much recursion");
}

scr_ast_node *scr_parser::make(scr_node_kind kind, Node *a, Node *b, Node *c, Node *d)
{
    Node *node = tree_.scr_new_node();
    node->kind = kind;
    // This is the line of the lookahead, so a node made after its children gets the line of the
    // token behind them.
    node->line = lexer_.token_line();
    node->a = a;
    node->b = b;
    node->c = c;
    node->d = d;

    for (const Node *child : {a, b, c, d})
        if (child)
            node->height = std::max(node->height, child->height);
    // List links add no height, so a long program is not taken for a tall tree; only nesting
    // counts.
    if (kind != list && ++node->height > max_tree_height)
        lexer_.scr_lex_error("too much recursion");
    return node;
}

scr_ast_node *scr_parser::take_token(scr_node_kind kind)
{
    // The node must be made and filled before scr_advance, which replaces the lexer's line, text
    // and number with those of the next token.
    Node *node = make(kind);
    node->text = lexer_.token_text();
    node->number = lexer_.token_number();
    scr_advance();
    return node;
}

void scr_parser::append(List &elements, Node *element)
{
    Node *link = make(list, element);
    (elements.tail ? elements.tail->b : elements.head) = link;
    elements.tail = link;
    // make sees only the link's own element, not the links added later, so the head is raised to
    // the greatest height in the list. The parent node then reads it from there.
    elements.head->height = std::max(elements.head->height, link->height);
}

scr_ast_node *scr_parser::identifier()
{
    if (lookahead_ != SCR_TOKEN_IDENTIFIER)
        fail_expecting("identifier");
    return take_token(scr_node_kind::identifier);
}

scr_ast_node *scr_parser::optional_identifier()
{
    return lookahead_ == SCR_TOKEN_IDENTIFIER ? identifier() : nullptr;
}

scr_ast_node *scr_parser::identifier_name()
{
    // Relies on keywords being numbered from SCR_FIRST_KEYWORD up, above the operators. It admits
    // names like the one in `a.delete`, whose text the lexer has interned.
    if (lookahead_ != SCR_TOKEN_IDENTIFIER && lookahead_ < SCR_FIRST_KEYWORD)
        fail_expecting("identifier or keyword");
    return take_token(scr_node_kind::identifier);
}

scr_ast_node *scr_parser::parameters()
{
    return lookahead_ == ')' ? nullptr : separated_by_commas([this] { return identifier(); });
}

scr_ast_node *scr_parser::source_elements(scr_token terminator)
{
    List elements;
    while (lookahead_ != terminator) {
        // Opened per element, so depth does not add up over a long program. Function declarations
        // deepen here because they bypass statement.
        const auto level = open_level();
        if (accept("function"_token)) {
            deepen();
            append(elements, function_after_name(fundec, identifier()));
        } else {
            append(elements, statement());
        }
    }
    return elements.head;
}

scr_ast_node *scr_parser::function_body()
{
    expect('{');
    Node *body = source_elements('}');
    expect('}');
    return body;
}

scr_ast_node *scr_parser::function_after_name(scr_node_kind kind, Node *name)
{
    expect('(');
    Node *names = parameters();
    expect(')');
    return make(kind, name, names, function_body());
}

scr_ast_node *scr_parser::scr_parse_program()
{
    // A stray '}' does not end this list; it reaches statement, which raises an error.
    Node *program = source_elements(SCR_TOKEN_END);
    scr_fold_constants(program);
    return program;
}
