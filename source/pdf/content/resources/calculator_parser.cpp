// Compiles the text of a calculator function.
#include "kelvo/pdf/stream.h"
#include "pdf/content/resources/function.h"
#include "pdf/file/syntax/lexer.h"

#include <optional>

using Operator = pdf_ps_operator;

namespace {

constexpr auto operator_names = std::to_array<std::string_view>({
    "abs",   "add",    "and",  "atan",  "bitshift", "ceiling", "copy", "cos",  "cvi",      "cvr", "div",
    "dup",   "eq",     "exch", "exp",   "false",    "floor",   "ge",   "gt",   "idiv",     "if",  "ifelse",
    "index", "le",     "ln",   "log",   "lt",       "mod",     "mul",  "ne",   "neg",      "not", "or",
    "pop",   "return", "roll", "round", "sin",      "sqrt",    "sub",  "true", "truncate", "xor",
});
static_assert(std::ranges::is_sorted(operator_names));
static_assert(operator_names.size() == static_cast<size_t>(Operator::xor_) + 1);

std::optional<Operator> find_operator(std::string_view name)
{
    const auto found = std::ranges::lower_bound(operator_names, name);
    if (found == operator_names.end() || *found != name)
        return std::nullopt;
    return static_cast<Operator>(found - operator_names.begin());
}

pdf_ps_object instruction(Operator op)
{
    return {.kind = PDF_PS_OPERATOR, .op = op};
}

pdf_ps_object address(int index)
{
    return {.kind = PDF_PS_BLOCK, .block = index};
}

class Compiler {
public:
    Compiler(kx_context *ctx, kx_stream *text, kx::Array<pdf_ps_object> &code)
        : ctx_{ctx}, text_{text}, token_{ctx}, code_{code}
    {
    }

    void compile_program()
    {
        if (next_token() != PDF_TOKEN_OPEN_BRACE)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "stream is not a calculator function");
        pdf_parse_postscript_code(1);
    }

private:
    pdf_token next_token() { return pdf_lex(ctx_, text_, &token_); }

    void emit(pdf_ps_object object)
    {
        if (code_.count() == std::numeric_limits<int>::max())
            kx::throw_size_overflow(ctx_);
        code_.push(ctx_, object);
    }

    /// Compiles a block whose opening brace has been read, and returns where it starts.
    int pdf_parse_postscript_code(int depth)
    {
        if (depth > pdf::max_function_nesting)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "calculator function nested too deeply");
        const int start = code_.count();
        for (pdf_token token = next_token(); token != PDF_TOKEN_CLOSE_BRACE; token = next_token()) {
            if (token == PDF_TOKEN_OPEN_BRACE)
                compile_conditional(depth);
            else
                emit(compile_word(token));
        }
        emit(instruction(Operator::return_));
        return start;
    }

    pdf_ps_object compile_word(pdf_token token) const
    {
        switch (token) {
        case PDF_TOKEN_INT:
            return {.kind = PDF_PS_INT, .integer = kx::saturate<int>(token_.i)};
        case PDF_TOKEN_REAL:
            return {.kind = PDF_PS_REAL, .real = token_.f};
        case PDF_TOKEN_TRUE:
        case PDF_TOKEN_FALSE:
            return {.kind = PDF_PS_BOOL, .boolean = token == PDF_TOKEN_TRUE};
        case PDF_TOKEN_KEYWORD:
            return instruction(plain_operator());
        case PDF_TOKEN_EOF:
            kx_throw(ctx_, KX_ERROR_SYNTAX, "truncated calculator function");
        default:
            kx_throw(ctx_, KX_ERROR_SYNTAX, "calculator function syntax error");
        }
    }

    Operator plain_operator() const
    {
        const auto op = find_operator(pdf::token_text(token_));
        if (!op)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "unknown operator: '%s'", token_.scratch);
        if (op == Operator::if_ || op == Operator::ifelse)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "illegally positioned %s operator in function", token_.scratch);
        return *op;
    }

    Operator conditional_operator(pdf_token token, bool has_else) const
    {
        if (token != PDF_TOKEN_KEYWORD)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "missing keyword in 'if-else' context");
        const auto op = find_operator(pdf::token_text(token_));
        if (op != Operator::if_ && op != Operator::ifelse)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "unknown keyword in 'if-else' context: '%s'", token_.scratch);
        if (op == Operator::if_ && has_else)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "too many branches for 'if'");
        if (op == Operator::ifelse && !has_else)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "not enough branches for 'ifelse'");
        return *op;
    }

    void compile_conditional(int depth)
    {
        const size_t slots = code_.size();
        for (int i = 0; i < PDF_PS_SLOTS; ++i)
            emit(address(0));

        const int then_block = pdf_parse_postscript_code(depth + 1);
        pdf_token token = next_token();
        const bool has_else = token == PDF_TOKEN_OPEN_BRACE;
        if (has_else) {
            const int else_block = pdf_parse_postscript_code(depth + 1);
            code_[slots + PDF_PS_SLOT_ELSE] = address(else_block);
            token = next_token();
        }
        code_[slots + PDF_PS_SLOT_OPERATOR] = instruction(conditional_operator(token, has_else));
        code_[slots + PDF_PS_SLOT_THEN] = address(then_block);
        code_[slots + PDF_PS_SLOT_END] = address(code_.count());
    }

    kx_context *ctx_;
    kx_stream *text_;
    pdf::LexBuffer token_;
    kx::Array<pdf_ps_object> &code_;
};

} // namespace

void pdf_load_postscript_function(kx_context *ctx, pdf_function &function, pdf_obj *dict)
{
    auto &program = function.kind.emplace<pdf::CalculatorFunction>();
    const kx::Ref text{ctx, pdf_open_stream(ctx, dict)};
    Compiler{ctx, text.get(), program.code}.compile_program();
    function.charge(program.code.capacity() * sizeof(pdf_ps_object));
}
