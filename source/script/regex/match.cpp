// The matcher. Its choice points live on a stack from the allocator; only lookaheads, whose nesting is bounded,
// recurse.
#include "script/regex/program.h"
#include "script/text/utf8.h"

#include <cstring>

namespace {

// Counts trail entries, not bytes: 4194304 of them, choices and saved marks together.
constexpr int max_trail_size = 1 << 22;

struct TrailIsFull {};

// Both ends of a range belong to it, and only the first `count` ranges are in use.
bool scr_regex_class_has(const scr_regex_class &set, char16_t c)
{
    return std::any_of(set.ranges.begin(), set.ranges.begin() + set.count,
                       [c](scr_regex_range range) { return c >= range.first && c <= range.last; });
}

// Tries the few characters that share a canonical form with `c`, rather than every character of the class.
bool scr_regex_class_has_folded(const scr_regex_class &set, char16_t c)
{
    const char16_t canonical = scr_regex_canon(c);
    const auto stands_in = [&](char16_t other) {
        // The second test is needed because lowering a canonical character may give one that folds
        // to something else.
        return scr_regex_class_has(set, other) && scr_regex_canon(other) == canonical;
    };
    if (stands_in(canonical) || stands_in(scr_char_to_lower(canonical)))
        return true;
    // An ASCII character is done after the two tests above and skips the scan of the variants.
    return c >= 0x80 && std::ranges::any_of(scr_lower_case_variants(), stands_in);
}

bool is_word_character(char byte)
{
    return kx::is_letter(byte) || kx::is_digit(byte) || byte == '_';
}

class Matcher {
public:
    Matcher(scr_allocator &memory, const scr_regex &program, std::string_view text)
        : memory_(memory), program_(program), text_(text), ignore_case_(program.flags & SCR_REGEX_ICASE),
          multiline_(program.flags & SCR_REGEX_MULTILINE), marks_(memory), trail_(memory)
    {
        // Span n keeps its start in mark 2n and its end in mark 2n + 1, so group 1 uses marks 2
        // and 3.
        const int count = 2 * program.span_count;
        std::fill_n(marks_.extend(count), count, scr_regex_captures::unset);
    }

    // Runs until a match instruction is reached, or every choice made since the call has failed.
    bool scr_regex_run(int address, int position)
    {
        // Entries below this belong to the caller. A nested run for a lookahead must not use up
        // the choices of the match around it.
        const int base = trail_.size();
        for (Thread thread{address, position}; program_.code[thread.address].opcode != SCR_RI_MATCH;)
            if (!step(thread) && !backtrack(thread, base))
                return false;
        return true;
    }

    scr_regex_captures::Span span(int number) const { return {marks_[2 * number], marks_[2 * number + 1]}; }

private:
    // On the trail, a negative address is the complement of a mark's number, and the position that mark's old value.
    struct Thread {
        // The complement keeps the two kinds apart even for mark 0, which is stored as -1, while 0
        // is a valid address.
        int address;
        int position;
    };

    void remember(Thread entry)
    {
        // The exception leaves all nested runs at once, and scr_regex_match turns it into
        // too_many_choices.
        if (trail_.size() == max_trail_size)
            throw TrailIsFull{};
        trail_.push(entry);
    }

    // Goes back to the latest choice above `base`.
    bool backtrack(Thread &thread, int base)
    {
        memory_.count_work(1);
        while (trail_.size() > base) {
            const Thread entry = trail_.pop();
            if (entry.address >= 0) {
                thread = entry;
                return true;
            }
            // Marks are undone from the newest to the oldest until a choice turns up, so the
            // captures are again what they were when that choice was made. If none is left, they
            // are as they were when the run began.
            marks_[~entry.address] = entry.position;
        }
        return false;
    }

    // Runs one instruction. False means that this path has failed and the caller has to backtrack.
    bool step(Thread &thread)
    {
        // The address already points at the next instruction, so cases that do not jump need not
        // touch it.
        const scr_regex_inst &inst = program_.code[thread.address++];
        switch (inst.opcode) {
        case SCR_RI_SPLIT:
            remember({inst.operand, thread.position});
            [[fallthrough]];
        case SCR_RI_JUMP:
            thread.address = inst.target;
            return true;
        case SCR_RI_JUMP_IF_EMPTY:
            // The round began at this same position and consumed nothing; going round again would
            // never end.
            if (span(inst.operand).start == thread.position)
                thread.address = inst.target;
            return true;
        case SCR_RI_CLEAR_SPANS:
            for (int mark = 2 * inst.operand; mark < 2 * inst.target; ++mark)
                forget(mark);
            return true;
        case SCR_RI_SAVE_START:
        case SCR_RI_SAVE_END: {
            const int mark = 2 * inst.operand + (inst.opcode == SCR_RI_SAVE_END);
            // The old value goes on the trail before the mark changes, so that backtracking can
            // restore it.
            remember({~mark, marks_[mark]});
            marks_[mark] = thread.position;
            return true;
        }
        case SCR_RI_LOOKAHEAD:
        case SCR_RI_NEG_LOOKAHEAD:
            // The exchange hands the body's address to look_ahead and moves the thread past the
            // body. The position is passed by value, so nothing is consumed. When a negative
            // lookahead's body matches, the step fails, and backtracking undoes the captures it
            // made.
            return look_ahead(std::exchange(thread.address, inst.target), thread.position) ==
                   (inst.opcode == SCR_RI_LOOKAHEAD);
        case SCR_RI_BOL:
        case SCR_RI_EOL:
        case SCR_RI_WORD:
        case SCR_RI_NOT_WORD:
            return holds(inst.opcode, thread.position);
        case SCR_RI_BACKREF:
            return consume_capture(span(inst.operand), thread.position);
        default:
            return consume_character(inst, thread.position);
        }
    }

    void forget(int mark)
    {
        // Marks that are unset already need no undo entry, which keeps the trail short in loops
        // with many groups.
        if (marks_[mark] == scr_regex_captures::unset)
            return;
        remember({~mark, marks_[mark]});
        marks_[mark] = scr_regex_captures::unset;
    }

    // A lookahead is never entered again, so its choices go; what undoes its captures has to stay.
    bool look_ahead(int body, int position)
    {
        const int base = trail_.size();
        // A failed run has already emptied the trail down to base and restored the marks.
        if (!scr_regex_run(body, position))
            return false;
        // remove_if keeps the remaining entries in order, and the undo depends on it. If mark 2
        // went from unset to 3 to 5, popping must restore 3 first and unset last.
        const Thread *end =
            std::remove_if(trail_.begin() + base, trail_.end(), [](const Thread &entry) { return entry.address >= 0; });
        trail_.truncate(static_cast<int>(end - trail_.begin()));
        return true;
    }

    bool holds(scr_regex_opcode assertion, int position) const
    {
        const char *here = text_.data() + position;
        if (assertion == SCR_RI_BOL)
            return position == 0 ||
                   (multiline_ && scr_char_is_line_terminator(scr_utf8_decode_before(text_.data(), here).character));
        // Reads the byte at the end of the text, so a NUL has to follow the text, as
        // scr_value::as_text provides.
        if (assertion == SCR_RI_EOL)
            return *here == 0 || (multiline_ && scr_char_is_line_terminator(scr_utf8_decode(here).character));

        // The start of the text counts as a non-word character, and so does the NUL at its end. A
        // boundary lies where exactly one side is a word character.
        const bool at_boundary = (position > 0 && is_word_character(here[-1])) != is_word_character(*here);
        return at_boundary == (assertion == SCR_RI_WORD);
    }

    // 0 at the end of the text.
    char16_t take_character(int &position) const
    {
        const auto [character, size] = scr_utf8_decode(text_.data() + position);
        position += size;
        return character;
    }

    bool consume_character(const scr_regex_inst &inst, int &position) const
    {
        const char16_t c = take_character(position);
        // Without this test, ANY_NL and a negated class would accept the end of the text.
        if (c == 0)
            return false;
        // The operand was folded by the compiler when case is ignored, so only the text's
        // character is folded here.
        if (inst.opcode == SCR_RI_CHAR)
            return (ignore_case_ ? scr_regex_canon(c) : c) == inst.operand;
        if (inst.opcode == SCR_RI_ANY_NL || inst.opcode == SCR_RI_ANY)
            return inst.opcode == SCR_RI_ANY_NL || !scr_char_is_line_terminator(c);

        const scr_regex_class &set = program_.classes[inst.operand];
        const bool is_member = ignore_case_ ? scr_regex_class_has_folded(set, c) : scr_regex_class_has(set, c);
        // The opcode that is not SCR_RI_CLASS wants the opposite answer, so a character outside
        // the set passes.
        return is_member == (inst.opcode == SCR_RI_CLASS);
    }

    bool consume_capture(scr_regex_captures::Span capture, int &position) const
    {
        // A group that took no part has two equal, unset marks and matches the empty text, as
        // ECMAScript requires.
        if (capture.end <= capture.start)
            return true;
        if (ignore_case_)
            return scr_regex_compare_folded(capture, position);

        const std::string_view wanted = text_.substr(capture.start, capture.end - capture.start);
        if (!text_.substr(position).starts_with(wanted))
            return false;
        position += capture.end - capture.start;
        return true;
    }

    bool scr_regex_compare_folded(scr_regex_captures::Span capture, int &position) const
    {
        // `capture` is a copy, and its start serves as the cursor. Both sides advance by their own
        // character sizes, since two forms of a letter may differ in bytes. At the end of the text
        // the character is 0, which no captured character equals, so the comparison fails.
        while (capture.start < capture.end)
            if (scr_regex_canon(take_character(capture.start)) != scr_regex_canon(take_character(position)))
                return false;
        return true;
    }

    scr_allocator &memory_;
    const scr_regex &program_;
    const std::string_view text_;
    const bool ignore_case_;
    const bool multiline_;
    scr_local_vector<int> marks_; // the start and the end of each span
    scr_local_vector<Thread> trail_;
};

} // namespace

// `start` is a byte offset from 0 to the size of the text, and the spans are byte offsets too. For
// the pattern b on "ab" from 0, span 0 becomes 1 to 2. `captures` is written only on a match.
scr_regex_result scr_regex_match(scr_allocator &memory, const scr_regex &program, std::string_view text, int start,
                                 scr_regex_captures &captures)
{
    Matcher matcher{memory, program, text};
    try {
        if (!matcher.scr_regex_run(0, start))
            return scr_regex_result::not_matched;
    } catch (const TrailIsFull &) {
        return scr_regex_result::too_many_choices;
    }
    captures.count = program.capture_count;
    for (int number = 0; number < captures.count; ++number)
        captures.spans[number] = matcher.span(number);
    return scr_regex_result::matched;
}
