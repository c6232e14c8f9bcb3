// Making text values, and finding characters in them.
#pragma once

#include "script/core/memory.h"
#include "script/core/value.h"
#include "script/text/utf8.h"

// A record with the two parts joined, on none of the collector's lists.
scr_heap_text *scr_allocate_text(scr_allocator &memory, std::string_view head, std::string_view tail = {});

// A value with a copy of the two parts joined. They must hold no NUL.
scr_value scr_text_value(scr_state *state, std::string_view head, std::string_view tail = {});

inline scr_value scr_char_value(char16_t character)
{
    return scr_value::short_text(scr_utf8_encode(character).view());
}

// A text cannot hold U+0000; it ends there.
inline std::string_view scr_until_nul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// Translates between the character indices that scripts use and byte offsets. On a heap text a step costs the distance
// from the previous one, and nothing when all characters take one byte.
class scr_text {
public:
    // Refers to the value, which must be a text.
    explicit scr_text(const scr_value &value) : record_(value.heap_text()), plain_(record_ ? "" : value.as_text()) {}

    std::string_view bytes() const { return record_ ? record_->view() : plain_; }
    int size() const { return record_ ? record_->size : static_cast<int>(plain_.size()); }
    int length() const;

    // A value with `tail` appended.
    scr_value joined_with(scr_state *state, const scr_text &tail) const;

    // `index` lies in 0..length.
    int offset_of(int index) const;

    // The number of characters that begin before `offset`.
    int index_of(int offset) const;

    // Character `index`, or 0 when there is none.
    char16_t char_at(int index) const;

    // The characters from `first` up to `end`, both in 0..length.
    std::string_view slice(int first, int end) const;

    // The offset of the character after the one at `offset`.
    int next_offset(int offset) const { return offset + scr_utf8_decode(bytes().data() + offset).size; }

private:
    struct Position {
        int index, offset;
    };

    Position seek(int Position::*coordinate, int target) const;

    scr_heap_text *record_;
    std::string_view plain_; // a short or static text, which has no record
};

// Assembles a text piece by piece.
class scr_text_buffer {
public:
    explicit scr_text_buffer(scr_state *state);

    int size() const { return bytes_.size(); }
    std::string_view view() const { return {bytes_.begin(), bytes_.end()}; }
    const char *c_str();

    void append(char byte) { bytes_.push(byte); }
    void append(std::string_view text) { std::copy(text.begin(), text.end(), bytes_.extend(text.size())); }
    void append_char(char16_t character) { append(scr_utf8_encode(character).view()); }
    void append_repeated(std::string_view text, int count);

    // Appends a text in double quotes and in ASCII, with backslash escapes for the characters in `also_escaped` too.
    void append_quoted(std::string_view text, std::string_view also_escaped = {});

    void truncate(int size) { bytes_.truncate(size); }

    // Pushes a copy onto the value stack.
    void push() const;

private:
    scr_state *state_;
    scr_local_vector<char> bytes_;
};

// The characters that have a one-letter escape in string literals, and those letters. JSON lacks the last.
constexpr std::string_view scr_escaped_controls = "\b\f\n\r\t\v";
constexpr std::string_view scr_escape_letters = "bfnrtv";
