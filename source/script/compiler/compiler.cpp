#include "script/compiler/compiler.h"

#include "script/compiler/tokens.h"
#include "support/hash.h"

using enum scr_opcode;

namespace {

constexpr int max_word = std::numeric_limits<scr_word>::max();

constexpr std::string_view future_words[] = {"class", "const", "enum", "export", "extends", "import", "super"};
constexpr std::string_view strict_future_words[] = {"implements", "interface", "let",    "package", "private",
                                                    "protected",  "public",    "static", "yield"};

std::uint64_t identity_of(const scr_heap_text *interned)
{
    return static_cast<std::uint64_t>(interned->key);
}

bool is_arguments_or_eval(const scr_ast_node &name)
{
    return name.text->key == scr_key::arguments || name.text->key == scr_key::eval;
}

template <class T>
int index_in_table(scr_allocator &memory, scr_vector<T> &table, scr_index_map &indices, std::uint64_t identity, T item)
{
    if (const int known = indices.find(identity); known != scr_index_map::absent)
        return known;
    indices.set(memory, identity, table.size());
    table.push(memory, item);
    return table.size() - 1;
}

} // namespace

std::uint32_t scr_index_map::Entry::hash() const
{
    return static_cast<std::uint32_t>(kx::mix_bits(identity));
}

scr_index_map::Entry *scr_index_map::find_entry(std::uint64_t identity) const
{
    return entries_.find(Entry{identity}.hash(), [identity](const Entry &entry) { return entry.identity == identity; });
}

int scr_index_map::find(std::uint64_t identity) const
{
    const Entry *entry = find_entry(identity);
    return entry ? entry->index : absent;
}

void scr_index_map::set(scr_allocator &memory, std::uint64_t identity, int index)
{
    if (Entry *entry = find_entry(identity))
        entry->index = index;
    else
        entries_.add(memory, {identity, index});
}

scr_compiler::scr_compiler(scr_compilation &compilation, scr_function &function)
    : compilation(compilation), state(compilation.state), function(function), numbers_(state->memory),
      strings_(state->memory), variables_(state->memory)
{
}

void scr_compiler::scr_compile_error(const scr_ast_node &node, const char *format, ...) const
{
    SCR_FORMAT_ARGUMENTS(message, format);
    scr_raise_at(state, SCR_SYNTAX_ERROR, compilation.source_name, node.line, message.data());
}

void scr_compiler::emit_word(int word)
{
    if (word > max_word)
        scr_raise_syntax_error(state, "integer overflow in instruction coding");
    function.code.push(state->memory, static_cast<scr_word>(word));
}

void scr_compiler::scr_emit(scr_opcode opcode)
{
    emit_word(static_cast<int>(opcode));
}

void scr_compiler::scr_emit(scr_opcode opcode, int operand)
{
    scr_emit(opcode);
    emit_word(operand);
}

void scr_compiler::scr_emit_number(double number)
{
    const int whole = scr_double_to_int(number);
    if (whole != number || whole > max_word || whole < -max_word) {
        const auto bits = std::bit_cast<std::uint64_t>(number);
        scr_emit(op_number, index_in_table(state->memory, function.numbers, numbers_, bits, number));
    } else if (whole == 0) {
        scr_emit(op_number_0);
        if (std::signbit(number))
            scr_emit(op_neg);
    } else if (whole == 1) {
        scr_emit(op_number_1);
    } else {
        scr_emit(whole > 0 ? op_number_pos : op_number_neg, std::abs(whole));
    }
}

void scr_compiler::scr_emit_string(scr_opcode opcode, scr_heap_text *text)
{
    scr_emit(opcode, index_in_table(state->memory, function.strings, strings_, identity_of(text), text));
}

void scr_compiler::emit_line(const scr_ast_node &node)
{
    if (std::exchange(last_line_, node.line) != node.line)
        scr_emit(op_line, node.line);
}

scr_word scr_compiler::checked_address(int address) const
{
    if (address > max_word)
        scr_raise_syntax_error(state, "jump address integer overflow");
    return static_cast<scr_word>(address);
}

int scr_compiler::scr_emit_jump(scr_opcode opcode)
{
    scr_emit(opcode, 0);
    return here() - 1;
}

void scr_compiler::scr_emit_jump_to(scr_opcode opcode, int target)
{
    scr_emit(opcode, checked_address(target));
}

void scr_compiler::scr_patch_jump(int position, int target)
{
    function.code[position] = checked_address(target);
}

void scr_compiler::check_not_reserved(const scr_ast_node &name) const
{
    if (scr_find_word(future_words, name.text->view()) >= 0)
        scr_compile_error(name, "'%s' is a future reserved word", name.text->bytes());
    if (function.strict && scr_find_word(strict_future_words, name.text->view()) >= 0)
        scr_compile_error(name, "'%s' is a strict mode future reserved word", name.text->bytes());
}

void scr_compiler::check_declarable(const scr_ast_node &name) const
{
    check_not_reserved(name);
    if (function.strict && is_arguments_or_eval(name))
        scr_compile_error(name, "redefining '%s' is not allowed in strict mode", name.text->bytes());
}

int scr_compiler::find_variable(const scr_ast_node &name) const
{
    return variables_.find(identity_of(name.text));
}

int scr_compiler::scr_add_variable(const scr_ast_node &name)
{
    function.variables.push(state->memory, name.text);
    variables_.set(state->memory, identity_of(name.text), function.variables.size());
    return function.variables.size();
}

void scr_compiler::scr_emit_variable(const scr_ast_node &name, scr_opcode local, scr_opcode named)
{
    check_not_reserved(name);
    const int slot = function.lightweight ? find_variable(name) : scr_index_map::absent;
    if (slot != scr_index_map::absent)
        scr_emit(local, slot);
    else
        scr_emit_string(named, name.text);
}

void scr_compiler::emit_assignment_to(const scr_ast_node &name)
{
    if (function.strict && is_arguments_or_eval(name))
        scr_compile_error(name, "'%s' is read-only in strict mode", name.text->bytes());
    scr_emit_variable(name, op_setlocal, op_setvar);
}
