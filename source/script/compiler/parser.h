// A recursive-descent parser with one token of lookahead.
#pragma once

#include "script/compiler/ast.h"
#include "script/compiler/lexer.h"
#include "support/scope.h"

class scr_parser {
public:
    scr_parser(scr_state *state, scr_syntax_tree &tree, const char *source_name, const char *source);

    // The list of source elements of the whole text, with its constants folded.
    scr_ast_node *scr_parse_program();

    // Identifiers separated by commas, unless ')' comes first. What follows them is not examined.
    scr_ast_node *parameters();

private:
    using Node = scr_ast_node;

    // In the head of a for statement, `in` is not an operator.
    enum class In : bool { excluded, allowed };

    struct List {
        Node *head = nullptr;
        Node *tail = nullptr;
    };

    // ---- Tokens and nodes: parser.cpp

    void scr_advance() { lookahead_ = lexer_.scr_lex(); }
    bool accept(scr_token token);
    void expect(scr_token token);
    [[noreturn]] void fail_expecting(const char *expected) const;
    void scr_parse_warning(const char *message) const;

    // Every rule that recurses or chains deepens a level of its own, which ends with the returned guard.
    kx::ScopedValue<int> open_level() { return {depth_, depth_}; }
    void deepen();

    Node *make(scr_node_kind kind, Node *a = nullptr, Node *b = nullptr, Node *c = nullptr, Node *d = nullptr);
    Node *take_token(scr_node_kind kind);
    void append(List &elements, Node *element);

    template <class Parse>
    Node *separated_by_commas(Parse parse_element)
    {
        List list;
        do
            append(list, parse_element());
        while (accept(','));
        return list.head;
    }

    Node *identifier();
    Node *optional_identifier();
    Node *identifier_name();
    Node *source_elements(scr_token terminator);
    Node *function_body();
    Node *function_after_name(scr_node_kind kind, Node *name);

    // ---- parse_expression.cpp

    Node *expression(In in = In::allowed);
    Node *assignment(In in = In::allowed);
    Node *conditional(In in);
    Node *logical(scr_node_kind kind, In in);
    Node *binary(int precedence, In in);
    Node *unary();
    Node *postfix();
    Node *member_chain(bool with_calls);
    Node *member_base();
    Node *arguments();
    Node *primary();
    Node *array_literal();
    Node *object_literal();
    Node *property_name();
    Node *property();

    // ---- parse_statement.cpp

    Node *statement();
    Node *expression_statement();
    Node *statement_list();
    Node *block();
    Node *declarations(In in);
    Node *parenthesized();
    Node *optional_expression(scr_token terminator);
    Node *terminated(scr_node_kind kind, Node *a = nullptr, Node *b = nullptr);
    Node *if_statement();
    Node *do_statement();
    Node *for_statement();
    Node *guarded_statement(scr_node_kind kind);
    Node *switch_statement();
    Node *case_clause();
    Node *try_statement();
    Node *function_statement();
    bool at_statement_end() const;
    void semicolon();

    scr_state *state_;
    scr_syntax_tree &tree_;
    scr_lexer lexer_;
    scr_token lookahead_ = SCR_TOKEN_END;
    int depth_ = 0;
};
