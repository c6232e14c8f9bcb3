// The rules for statements. Those named for a keyword start after it.
#include "script/compiler/parser.h"

using enum scr_node_kind;

// Chooses the rule by the first token, so a '{' here opens a block rather than an object literal,
// and `function` starts a statement rather than an expression. Nested statements each add to the
// depth.
scr_ast_node *scr_parser::statement()
{
    const auto level = open_level();
    deepen();
    if (lookahead_ == '{')
        return block();
    if (accept(';'))
        return make(stm_empty);
    if (accept("var"_token))
        return terminated(stm_var, declarations(In::allowed));
    if (accept("if"_token))
        return if_statement();
    if (accept("do"_token))
        return do_statement();
    if (accept("while"_token))
        return guarded_statement(stm_while);
    if (accept("for"_token))
        return for_statement();
    // A label must stand on the same line: after `continue` or `break` the lexer turns a newline
    // into ';', which ends the statement here.
    if (accept("continue"_token))
        return terminated(stm_continue, optional_identifier());
    if (accept("break"_token))
        return terminated(stm_break, optional_identifier());
    if (accept("return"_token))
        return terminated(stm_return, at_statement_end() ? nullptr : expression());
    if (accept("with"_token))
        return guarded_statement(stm_with);
    if (accept("switch"_token))
        return switch_statement();
    if (accept("throw"_token))
        return terminated(stm_throw, expression());
    if (accept("try"_token))
        return try_statement();
    if (accept("debugger"_token))
        return terminated(stm_debugger);
    if (accept("function"_token))
        return function_statement();
    return expression_statement();
}

bool scr_parser::at_statement_end() const
{
    return lookahead_ == ';' || lookahead_ == '}' || lookahead_ == SCR_TOKEN_END;
}

// ECMA-262 5.1, 7.9.1.
void scr_parser::semicolon()
{
    // A missing semicolon is accepted before '}', at the end of the text or after a newline. Only
    // ';' is consumed; a '}' stays for the enclosing rule.
    if (!at_statement_end() && !lexer_.follows_newline())
        fail_expecting("';'");
    accept(';');
}

scr_ast_node *scr_parser::terminated(scr_node_kind kind, Node *a, Node *b)
{
    semicolon();
    return make(kind, a, b);
}

scr_ast_node *scr_parser::expression_statement()
{
    // Checked before parsing, because parentheses leave no node: `(a): b` would otherwise pass for
    // a label, as its expression is also a bare exp_identifier.
    const bool may_be_label = lookahead_ == SCR_TOKEN_IDENTIFIER;
    Node *node = expression();
    if (may_be_label && node->kind == exp_identifier && accept(':')) {
        // The node is reused as the label's name, so its kind changes from an expression to a
        // plain name.
        node->kind = scr_node_kind::identifier;
        return make(stm_label, node, statement());
    }
    semicolon();
    // An expression statement has no node of its own; the expression stands directly in the
    // statement's place.
    return node;
}

scr_ast_node *scr_parser::statement_list()
{
    List statements;
    // Also ends at `case` and `default`, since case_clause shares this loop. The end of the text
    // does not stop it: statement then raises an error for want of an expression.
    while (lookahead_ != '}' && lookahead_ != "case"_token && lookahead_ != "default"_token)
        append(statements, statement());
    return statements.head;
}

scr_ast_node *scr_parser::block()
{
    expect('{');
    Node *statements = statement_list();
    expect('}');
    return make(stm_block, statements);
}

scr_ast_node *scr_parser::declarations(In in)
{
    return separated_by_commas([&] {
        Node *name = identifier();
        return make(exp_var, name, accept('=') ? assignment(in) : nullptr);
    });
}

scr_ast_node *scr_parser::parenthesized()
{
    expect('(');
    Node *inner = expression();
    expect(')');
    return inner;
}

scr_ast_node *scr_parser::optional_expression(scr_token terminator)
{
    Node *node = lookahead_ == terminator ? nullptr : expression();
    expect(terminator);
    return node;
}

// An expression in parentheses, and a body.
scr_ast_node *scr_parser::guarded_statement(scr_node_kind kind)
{
    Node *head = parenthesized();
    return make(kind, head, statement());
}

scr_ast_node *scr_parser::if_statement()
{
    Node *test = parenthesized();
    Node *then = statement();
    // The innermost `if` is still open when `else` arrives and takes it: in `if (a) if (b) x; else
    // y;` the `else` belongs to the test of `b`.
    return make(stm_if, test, then, accept("else"_token) ? statement() : nullptr);
}

scr_ast_node *scr_parser::do_statement()
{
    Node *body = statement();
    expect("while"_token);
    return terminated(stm_do, body, parenthesized());
}

scr_ast_node *scr_parser::for_statement()
{
    expect('(');
    const bool declares = accept("var"_token);
    Node *first = nullptr;
    // Excluding `in` leaves it as the lookahead, so one start serves both `for (a; b; c)` and `for
    // (a in b)`. The first part is null only when ';' is next, so for-in nodes always have one.
    if (declares)
        first = declarations(In::excluded);
    else if (lookahead_ != ';')
        first = expression(In::excluded);

    if (accept(';')) {
        // Read in separate statements because C++ leaves the order of argument evaluation open; at
        // most one argument of a make call may consume tokens.
        Node *test = optional_expression(';');
        Node *update = optional_expression(')');
        return make(declares ? stm_for_var : stm_for, first, test, update, statement());
    }
    if (accept("in"_token)) {
        Node *object = expression();
        expect(')');
        return make(declares ? stm_for_in_var : stm_for_in, first, object, statement());
    }
    if (declares)
        lexer_.scr_lex_error("unexpected token in for-var-statement: %s", scr_token_name(lookahead_).data());
    lexer_.scr_lex_error("unexpected token in for-statement: %s", scr_token_name(lookahead_).data());
}

scr_ast_node *scr_parser::switch_statement()
{
    Node *discriminant = parenthesized();
    expect('{');
    List clauses;
    // case_clause raises an error on any token but `case` or `default`, the end of the text
    // included, so the loop cannot run on.
    while (!accept('}'))
        append(clauses, case_clause());
    return make(stm_switch, discriminant, clauses.head);
}

scr_ast_node *scr_parser::case_clause()
{
    if (accept("default"_token)) {
        expect(':');
        return make(stm_default, statement_list());
    }
    if (!accept("case"_token))
        lexer_.scr_lex_error("unexpected token in switch: %s (expected 'case' or 'default')",
                             scr_token_name(lookahead_).data());
    Node *test = expression();
    expect(':');
    return make(stm_case, test, statement_list());
}

scr_ast_node *scr_parser::try_statement()
{
    Node *body = block();
    Node *name = nullptr;
    Node *handler = nullptr;
    if (accept("catch"_token)) {
        expect('(');
        name = identifier();
        expect(')');
        handler = block();
    }
    Node *finally = accept("finally"_token) ? block() : nullptr;
    if (!handler && !finally)
        lexer_.scr_lex_error("unexpected token in try: %s (expected 'catch' or 'finally')",
                             scr_token_name(lookahead_).data());
    return make(stm_try, body, name, handler, finally);
}

// A function where only a statement may stand is read as `var name = function name() {}`.
scr_ast_node *scr_parser::function_statement()
{
    scr_parse_warning("function statements are not standard");
    Node *name = identifier();
    Node *function = function_after_name(exp_fun, name);
    // The same name node hangs under the variable and the function, so a change to it shows in
    // both. The list node matches what declarations returns.
    return make(stm_var, make(list, make(exp_var, name, function)));
}
