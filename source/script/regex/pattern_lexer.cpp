/*
 * Turns a NUL-terminated pattern into tokens, one for each call of scr_regex_lex, and writes
 * character classes straight into the program as it meets them. One layer decodes a character and
 * marks it bare, escaped or literal; the next decides from that mark what it means, which is how
 * `\*` stays an ordinary character while `*` repeats. A class token carries the number of its slot
 * in the program, not the ranges. Bad input ends the work with a scr_regex_error.
 */
#include "script/regex/pattern_lexer.h"

#include "script/text/text.h"

using Token = scr_regex_token;

namespace {

// The ranges of each table ascend and leave gaps between them; add_complement depends on both.
constexpr scr_regex_range digits[] = {{'0', '9'}};
constexpr scr_regex_range spaces[] = {{'\t', '\r'}, {' ', ' '}, {0xA0, 0xA0}, {0x2028, 0x2029}, {0xFEFF, 0xFEFF}};
constexpr scr_regex_range word_characters[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};

// The ranges of \d, \s or \w, given that letter in either case; none for another character.
std::span<const scr_regex_range> named_set(char16_t letter)
{
    switch (kx::to_lower(letter)) {
    case 'd':
        return digits;
    case 's':
        return spaces;
    case 'w':
        return word_characters;
    default:
        return {};
    }
}

// The bounds are int so that -1 or 0x10000, which add_complement could reach, would fail the order
// test and not wrap into a valid range. A reversed range such as `z-a` fails the same test.
void scr_regex_add_range(scr_regex_class &set, int first, int last)
{
    if (first > last)
        throw scr_regex_error{"invalid character class range"};
    if (set.count == SCR_REGEX_MAX_RANGES)
        throw scr_regex_error{"too many character class ranges"};
    set.ranges[set.count++] = {static_cast<char16_t>(first), static_cast<char16_t>(last)};
}

void add_ranges(scr_regex_class &set, std::span<const scr_regex_range> ranges)
{
    for (const auto [first, last] : ranges)
        scr_regex_add_range(set, first, last);
}

// Adds the gaps around the ranges: '0' to '9' gives 0 to 0x2F, then 0x3A to 0xFFFF. A table that
// began at 0 or ended at 0xFFFF would produce a reversed gap and throw.
void add_complement(scr_regex_class &set, std::span<const scr_regex_range> ranges)
{
    int gap_start = 0;
    for (const auto [first, last] : ranges) {
        scr_regex_add_range(set, gap_start, first - 1);
        gap_start = last + 1;
    }
    scr_regex_add_range(set, gap_start, 0xFFFF);
}

// Collects the members of a bracketed class, holding back a character that may turn out to begin a range.
class ClassBuilder {
public:
    explicit ClassBuilder(scr_regex_class &set) : set_(set) {}

    // While dash_ is set, pending_ holds the low end: in `a-z`, 'a' waits, the dash is noted and
    // 'z' completes the range. Nothing is pending after that, so the second dash of `a-z-9` is an
    // ordinary member.
    void add_character(char16_t c)
    {
        if (std::exchange(dash_, false))
            return scr_regex_add_range(set_, std::exchange(pending_, none), c);
        flush();
        pending_ = c;
    }

    // A dash is an operator only after a waiting character. At the start of a class it is a
    // member, and after another dash it is an end point: `+--` runs from '+' to '-'.
    void add_dash()
    {
        if (pending_ != none && !dash_)
            dash_ = true;
        else
            add_character('-');
    }

    // A set cannot end a range, so `a-\d` adds 'a', the dash and the digits separately.
    void add_named_set(char16_t letter)
    {
        flush();
        (kx::is_upper(letter) ? add_complement : add_ranges)(set_, named_set(letter));
    }

    void flush()
    {
        if (const int c = std::exchange(pending_, none); c != none)
            scr_regex_add_range(set_, c, c);
        if (std::exchange(dash_, false))
            scr_regex_add_range(set_, '-', '-');
    }

private:
    // Lies outside char16_t, so it cannot be confused with a pending character, not even 0.
    static constexpr int none = -1;

    scr_regex_class &set_;
    int pending_ = none;
    bool dash_ = false;
};

} // namespace

bool scr_regex_lexer::accept(std::string_view text)
{
    // The comparison stops at the pattern's NUL, so a remainder shorter than `text` is not read
    // past its end.
    const bool found = std::strncmp(next_, text.data(), text.size()) == 0;
    if (found)
        next_ += text.size();
    return found;
}

// Stays at the end of the pattern, which reads as 0.
char16_t scr_regex_lexer::take_char()
{
    const auto [character, size] = scr_utf8_decode(next_);
    if (character)
        next_ += size;
    return character;
}

scr_regex_lexer::Char scr_regex_lexer::scr_regex_next_char()
{
    const char16_t c = take_char();
    return c == '\\' ? read_escape() : Char{c, Char::bare};
}

scr_regex_lexer::Char scr_regex_lexer::read_escape()
{
    const auto literal = [](int code) { return Char{static_cast<char16_t>(code), Char::literal}; };
    // The table of control letters is searched by byte, so the position before decoding is kept.
    const char *letter = next_;
    const char16_t c = take_char();
    // `\c` takes one more byte. Without the second test it would step over the NUL and reading
    // would go on beyond the pattern.
    if (c == 0 || (c == 'c' && *next_ == 0))
        throw scr_regex_error{"unterminated escape sequence"};

    // Keeps the low five bits: `\cJ` is 0x4A & 0x1F = 10, a line feed.
    if (c == 'c')
        return literal(*next_++ & 0x1F);
    if (c == 'x' || c == 'u') {
        const int digit_count = c == 'x' ? 2 : 4;
        const int code = scr_hex_value(next_, digit_count);
        if (code < 0)
            throw scr_regex_error{"invalid escape sequence"};
        next_ += digit_count;
        return literal(code);
    }
    // A literal 0 is not the bare 0 that marks the end of the pattern, so lexing goes on after
    // `\0`.
    if (c == '0')
        return literal(0);
    if (kx::is_digit(c) || kx::to_lower(c) == 'b' || !named_set(c).empty())
        return {c, Char::escaped};
    if (const std::size_t control = scr_escape_letters.find(*letter); control != std::string_view::npos)
        return literal(scr_escaped_controls[control]);
    // A letter without a meaning is an error, while punctuation such as `\-` stands for itself.
    if (c == '_' || scr_char_is_alpha(c))
        throw scr_regex_error{"invalid escape character"};
    return literal(c);
}

Token scr_regex_lexer::scr_regex_lex()
{
    const Char c = scr_regex_next_char();
    if (c.form == Char::literal)
        return {Token::atom, SCR_RI_CHAR, c.code};
    return c.form == Char::bare ? lex_bare(c.code) : lex_escape(c.code);
}

Token scr_regex_lexer::lex_bare(char16_t c)
{
    // clang-format off
    switch (c) {
    case 0: return {Token::end};
    case '|': return {Token::bar};
    case '(': return lex_open();
    case ')': return {Token::close};
    // A kind of its own, because after another quantifier it means lazy; the parser tells the two
    // uses apart.
    case '?': return {.kind = Token::question_mark, .value = 0, .maximum = 1};
    case '*': return {.kind = Token::quantifier, .value = 0, .maximum = SCR_REGEX_UNBOUNDED};
    case '+': return {.kind = Token::quantifier, .value = 1, .maximum = SCR_REGEX_UNBOUNDED};
    case '{': return scr_regex_lex_count();
    case '[': return scr_regex_lex_class();
    case '^': return {Token::assertion, SCR_RI_BOL};
    case '$': return {Token::assertion, SCR_RI_EOL};
    case '.': return {Token::atom, SCR_RI_ANY};
    default: return {Token::atom, SCR_RI_CHAR, c};
    }
    // clang-format on
}

Token scr_regex_lexer::lex_escape(char16_t c)
{
    if (kx::to_lower(c) == 'b')
        return {Token::assertion, c == 'b' ? SCR_RI_WORD : SCR_RI_NOT_WORD};
    // At most two digits are taken: `\123` is group 12 followed by the character '3'. The first is
    // not '0', which read_escape has already made a literal.
    if (kx::is_digit(c)) {
        int group = c - '0';
        if (kx::is_digit(*next_))
            group = group * 10 + (*next_++ - '0');
        return {Token::atom, SCR_RI_BACKREF, group};
    }
    // `\D` stores the same ranges as `\d` and is negated by its opcode. Inside brackets that would
    // negate the other members too, so ClassBuilder adds the complement there.
    const int number = scr_regex_new_class();
    add_ranges(program_.classes[number], named_set(c));
    return {Token::atom, kx::is_upper(c) ? SCR_RI_NEG_CLASS : SCR_RI_CLASS, number};
}

Token scr_regex_lexer::lex_open()
{
    if (accept("?:"))
        return {Token::open_group};
    if (accept("?="))
        return {Token::open_lookahead};
    // `(?` before any other character opens a capture; the question mark left over then has
    // nothing to repeat, and the parser reports a syntax error.
    return {accept("?!") ? Token::open_negative_lookahead : Token::open_capture};
}

int scr_regex_lexer::read_count()
{
    if (!kx::is_digit(*next_))
        throw scr_regex_error{"invalid quantifier"};
    int count = 0;
    while (kx::is_digit(*next_)) {
        count = count * 10 + (*next_++ - '0');
        // Testing after each digit makes 254 the largest count and keeps a long row of digits from
        // overflowing.
        if (count >= SCR_REGEX_UNBOUNDED)
            throw scr_regex_error{"numeric overflow"};
    }
    return count;
}

// `{3}` gives 3 to 3, `{2,}` gives 2 to unbounded, and `{5,2}` is an error.
Token scr_regex_lexer::scr_regex_lex_count()
{
    const int minimum = read_count();
    int maximum = minimum;
    if (accept(","))
        maximum = *next_ == '}' ? SCR_REGEX_UNBOUNDED : read_count();
    if (!accept("}") || maximum < minimum)
        throw scr_regex_error{"invalid quantifier"};
    return {.kind = Token::quantifier, .value = minimum, .maximum = maximum};
}

int scr_regex_lexer::scr_regex_new_class()
{
    if (program_.class_count == SCR_REGEX_MAX_CLASSES)
        throw scr_regex_error{"too many character classes"};
    return program_.class_count++;
}

Token scr_regex_lexer::scr_regex_lex_class()
{
    const int number = scr_regex_new_class();
    const bool negated = accept("^");
    ClassBuilder members{program_.classes[number]};
    // Only a bare ']' ends the class, so `\]` is a member, and `[]` is a class with no members.
    for (Char c = scr_regex_next_char(); !c.is(']'); c = scr_regex_next_char()) {
        const bool escaped = c.form == Char::escaped;
        if (c.is(0))
            throw scr_regex_error{"unterminated character class"};
        if (c.is('-'))
            members.add_dash();
        else if (escaped && !named_set(c.code).empty())
            members.add_named_set(c.code);
        else
            members.add_character(escaped && c.code == 'b' ? u'\b' : c.code);
    }
    // The last character, or a trailing dash as in `[a-]`, is still held back here.
    members.flush();
    return {Token::atom, negated ? SCR_RI_NEG_CLASS : SCR_RI_CLASS, number};
}
