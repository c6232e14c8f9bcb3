// The rules for expressions, from the lowest precedence to the highest.
#include "script/compiler/parser.h"

using enum scr_node_kind;

namespace {

// Pairs a token with the kind of node it makes. The tables searched by find_kind hold literals as
// well as operators.
struct Operator {
    scr_token token;
    scr_node_kind kind;
};

using Operators = std::span<const Operator>;

constexpr Operator assignment_operators[] = {{'=', exp_ass},
                                             {"*="_token, exp_ass_mul},
                                             {"/="_token, exp_ass_div},
                                             {"%="_token, exp_ass_mod},
                                             {"+="_token, exp_ass_add},
                                             {"-="_token, exp_ass_sub},
                                             {"<<="_token, exp_ass_shl},
                                             {">>="_token, exp_ass_shr},
                                             {">>>="_token, exp_ass_ushr},
                                             {"&="_token, exp_ass_bitand},
                                             {"^="_token, exp_ass_bitxor},
                                             {"|="_token, exp_ass_bitor}};

constexpr Operator bitwise_or[] = {{'|', exp_bitor}};
constexpr Operator bitwise_xor[] = {{'^', exp_bitxor}};
constexpr Operator bitwise_and[] = {{'&', exp_bitand}};
constexpr Operator equality[] = {
    {"=="_token, exp_eq}, {"!="_token, exp_ne}, {"==="_token, exp_stricteq}, {"!=="_token, exp_strictne}};
constexpr Operator relational[] = {{'<', exp_lt},        {'>', exp_gt},        {"<="_token, exp_le},
                                   {">="_token, exp_ge}, {"in"_token, exp_in}, {"instanceof"_token, exp_instanceof}};
constexpr Operator shift[] = {{"<<"_token, exp_shl}, {">>"_token, exp_shr}, {">>>"_token, exp_ushr}};
constexpr Operator additive[] = {{'+', exp_add}, {'-', exp_sub}};
constexpr Operator multiplicative[] = {{'*', exp_mul}, {'/', exp_div}, {'%', exp_mod}};

// Ordered from loosest to tightest binding; binary uses the index as its precedence, so moving a
// row changes how expressions group. The bitwise rows must stay in front, as bitwise_level_count
// counts them from index 0.
constexpr Operators binary_levels[] = {bitwise_or, bitwise_xor, bitwise_and, equality,
                                       relational, shift,       additive,    multiplicative};
constexpr int bitwise_level_count = 3;

constexpr Operator prefix_operators[] = {{'!', exp_lognot},
                                         {'+', exp_pos},
                                         {'-', exp_neg},
                                         {'~', exp_bitnot},
                                         {"++"_token, exp_preinc},
                                         {"--"_token, exp_predec},
                                         {"delete"_token, exp_delete},
                                         {"typeof"_token, exp_typeof},
                                         {"void"_token, exp_void}};
constexpr Operator postfix_operators[] = {{"++"_token, exp_postinc}, {"--"_token, exp_postdec}};

constexpr Operator valued_literals[] = {{SCR_TOKEN_IDENTIFIER, exp_identifier},
                                        {SCR_TOKEN_NUMBER, exp_number},
                                        {SCR_TOKEN_STRING, exp_string},
                                        {SCR_TOKEN_REGEXP, exp_regexp}};
constexpr Operator keyword_literals[] = {
    {"false"_token, exp_false}, {"null"_token, exp_null}, {"this"_token, exp_this}, {"true"_token, exp_true}};

std::optional<scr_node_kind> find_kind(Operators operators, scr_token token)
{
    for (const Operator &candidate : operators)
        if (candidate.token == token)
            return candidate.kind;
    return std::nullopt;
}

} // namespace

scr_ast_node *scr_parser::expression(In in)
{
    const auto level = open_level();
    Node *left = assignment(in);
    while (accept(',')) {
        deepen();
        left = make(exp_comma, left, assignment(in));
    }
    return left;
}

// Recursion on the right makes `a = b = c` group as `a = (b = c)`. The level deepens only once the
// target has been read, so the descent to the target costs no depth here.
scr_ast_node *scr_parser::assignment(In in)
{
    const auto level = open_level();
    Node *target = conditional(in);
    deepen();
    const auto kind = find_kind(assignment_operators, lookahead_);
    if (!kind)
        return target;
    scr_advance();
    return make(*kind, target, assignment(in));
}

scr_ast_node *scr_parser::conditional(In in)
{
    const auto level = open_level();
    Node *test = logical(exp_logor, in);
    if (!accept('?'))
        return test;
    deepen();
    // `in` is allowed again in the middle part, even in the head of a for statement, because `?`
    // and `:` enclose it.
    Node *if_true = assignment();
    expect(':');
    return make(exp_cond, test, if_true, assignment(in));
}

// Serves both logical operators: operands of `||` are `&&` chains, and operands of `&&` start at
// the first binary level. The right side recurses, so `a || b || c` becomes `a || (b || c)`.
scr_ast_node *scr_parser::logical(scr_node_kind kind, In in)
{
    const auto level = open_level();
    Node *left = kind == exp_logor ? logical(exp_logand, in) : binary(0, in);
    if (!accept(kind == exp_logor ? "||"_token : "&&"_token))
        return left;
    deepen();
    return make(kind, left, logical(kind, in));
}

// Both operands are read one level tighter, and the loop folds repeats to the left, so `a - b - c`
// becomes `(a - b) - c`. In `1 + 2 * 3`, level 6 reads 1, sees `+`, and has level 7 return `2 * 3`
// as the right operand. Past the last level, unary takes over.
scr_ast_node *scr_parser::binary(int precedence, In in)
{
    if (precedence == std::ssize(binary_levels))
        return unary();

    const auto level = open_level();
    Node *left = binary(precedence + 1, in);
    if (precedence >= bitwise_level_count)
        deepen();
    for (;;) {
        const auto kind = find_kind(binary_levels[precedence], lookahead_);
        // The excluded `in` stays as the lookahead, where for_statement accepts it.
        if (!kind || (kind == exp_in && in == In::excluded))
            return left;
        scr_advance();
        // Each operator deepens the same level, which is restored only on return, so a chain of
        // 100 additions is refused.
        deepen();
        left = make(*kind, left, binary(precedence + 1, in));
    }
}

scr_ast_node *scr_parser::unary()
{
    // This level stays deepened while the operand is read, which is what bounds nested parentheses
    // and runs of prefix operators.
    const auto level = open_level();
    deepen();
    const auto kind = find_kind(prefix_operators, lookahead_);
    if (!kind)
        return postfix();
    scr_advance();
    return make(*kind, unary());
}

scr_ast_node *scr_parser::postfix()
{
    Node *operand = member_chain(true);
    const auto kind = find_kind(postfix_operators, lookahead_);
    // A newline before `++` leaves it for the next statement: `a`, newline, `++b` is read as `a;
    // ++b`. follows_newline speaks of the lookahead, as that is the latest token read.
    if (!kind || lexer_.follows_newline())
        return operand;
    scr_advance();
    return make(*kind, operand);
}

// Builds from the left, each link wrapping the chain so far, so `a.b[c]` is an index into the
// member `a.b`. With with_calls false, a '(' ends the chain.
scr_ast_node *scr_parser::member_chain(bool with_calls)
{
    const auto level = open_level();
    Node *chain = member_base();
    deepen();
    for (;;) {
        if (accept('.')) {
            deepen();
            chain = make(exp_member, chain, identifier_name());
        } else if (accept('[')) {
            deepen();
            Node *index = expression();
            expect(']');
            chain = make(exp_index, chain, index);
        } else if (with_calls && accept('(')) {
            deepen();
            chain = make(exp_call, chain, arguments());
        } else {
            return chain;
        }
    }
}

scr_ast_node *scr_parser::member_base()
{
    if (accept("function"_token))
        return function_after_name(exp_fun, optional_identifier());
    if (!accept("new"_token))
        return primary();

    const auto level = open_level();
    deepen();
    // Calls are off so that the first '(' belongs to `new`: `new a.b(1).c` constructs `a.b` with
    // 1, and the caller's chain then adds `.c`. Without parentheses the arguments are null, just
    // as for an empty pair.
    Node *constructor = member_chain(false);
    return make(exp_new, constructor, accept('(') ? arguments() : nullptr);
}

// After the opening parenthesis.
scr_ast_node *scr_parser::arguments()
{
    Node *values = lookahead_ == ')' ? nullptr : separated_by_commas([this] { return assignment(); });
    expect(')');
    return values;
}

scr_ast_node *scr_parser::primary()
{
    if (const auto kind = find_kind(valued_literals, lookahead_))
        return take_token(*kind);
    if (const auto kind = find_kind(keyword_literals, lookahead_)) {
        scr_advance();
        return make(*kind);
    }
    if (lookahead_ == '(')
        return parenthesized();
    if (accept('['))
        return array_literal();
    if (accept('{'))
        return object_literal();
    lexer_.scr_lex_error("unexpected token in expression: %s", scr_token_name(lookahead_).data());
}

scr_ast_node *scr_parser::array_literal()
{
    List elements;
    while (lookahead_ != ']') {
        // A comma where an element is due marks a hole: `[a,,b]` has three elements, the middle
        // one exp_undef. A comma right before ']' adds none, so `[a,]` has one.
        append(elements, lookahead_ == ',' ? make(exp_undef) : assignment());
        if (!accept(','))
            break;
    }
    expect(']');
    return make(exp_array, elements.head);
}

scr_ast_node *scr_parser::object_literal()
{
    List properties;
    while (lookahead_ != '}') {
        append(properties, property());
        if (!accept(','))
            break;
    }
    expect('}');
    return make(exp_object, properties.head);
}

scr_ast_node *scr_parser::property_name()
{
    if (lookahead_ == SCR_TOKEN_NUMBER)
        return take_token(exp_number);
    return lookahead_ == SCR_TOKEN_STRING ? take_token(exp_string) : identifier_name();
}

scr_ast_node *scr_parser::property()
{
    Node *name = property_name();
    // `get` and `set` are ordinary names when a colon follows, as in `{get: 1}`, or when quoted.
    // The kind is qualified because the method identifier hides the enumerator here.
    const bool may_be_accessor = name->kind == scr_node_kind::identifier && lookahead_ != ':';
    const bool is_setter = may_be_accessor && name->text->view() == "set";
    if (!is_setter && !(may_be_accessor && name->text->view() == "get")) {
        expect(':');
        return make(exp_prop_val, name, assignment());
    }

    // The word read so far was only the marker; the property's own name follows. A setter takes
    // exactly one parameter, wrapped in a list node, and a getter takes none.
    name = property_name();
    expect('(');
    Node *parameter = is_setter ? make(list, identifier()) : nullptr;
    expect(')');
    return make(is_setter ? exp_prop_set : exp_prop_get, name, parameter, function_body());
}
