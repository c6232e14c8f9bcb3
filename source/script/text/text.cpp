#include "script/text/text.h"

#include "script/core/state.h"
#include "support/ascii.h"
#include "support/checked.h"

#include <cstdlib>

namespace {

// Up to this many bytes are copied rather than pointed at.
constexpr std::size_t piece_size = 256;

scr_heap_text *scr_new_heap_text(scr_state *state, std::string_view head, std::string_view tail)
{
    scr_heap_text *record = scr_allocate_text(state->memory, head, tail);
    record->next = std::exchange(state->heap.texts, record);
    ++state->memory.allocation_count;
    return record;
}

scr_heap_text *new_continuation(scr_state *state, scr_heap_text *head, std::string_view tail)
{
    if (!kx::checked_add<int>(head->size, tail.size(), 1))
        state->memory.fail();

    // Short pieces are merged, so that the headers of a long chain do not outweigh its bytes.
    const bool merges = head->prefix && head->last_piece().size() < piece_size;
    scr_heap_text *record = scr_new_heap_text(state, merges ? head->last_piece() : "", tail);
    record->memory = &state->memory;
    record->prefix = merges ? head->prefix : head;
    record->size += record->prefix->size;
    return record;
}

} // namespace

void scr_heap_text::join()
{
    auto *block = static_cast<char *>(memory->resize(nullptr, size + 1));
    char *start = block + size;
    *start = '\0';
    for (const scr_heap_text *record = this; record; record = record->prefix)
        start = std::ranges::copy_backward(record->last_piece(), start).out;
    joined = block;
    prefix = nullptr;
}

scr_heap_text *scr_allocate_text(scr_allocator &memory, std::string_view head, std::string_view tail)
{
    const std::uint64_t size = std::uint64_t{head.size()} + tail.size();
    auto *record = memory.create<scr_heap_text>(size + 1);
    record->size = static_cast<int>(size);
    char *end = std::copy(head.begin(), head.end(), reinterpret_cast<char *>(record + 1));
    *std::copy(tail.begin(), tail.end(), end) = '\0';
    return record;
}

scr_value scr_text_value(scr_state *state, std::string_view head, std::string_view tail)
{
    if (std::uint64_t{head.size()} + tail.size() <= scr_value::short_text_capacity)
        return scr_value::short_text(head, tail);
    return scr_value::text(scr_new_heap_text(state, head, tail));
}

int scr_text::length() const
{
    if (!record_)
        return scr_utf8_length(bytes());
    if (record_->length == scr_heap_text::not_counted)
        record_->length = scr_utf8_length(bytes());
    return record_->length;
}

scr_value scr_text::joined_with(scr_state *state, const scr_text &tail) const
{
    const bool is_long = record_ && static_cast<std::size_t>(size()) > piece_size;
    const scr_value joined = is_long ? scr_value::text(new_continuation(state, record_, tail.bytes()))
                                     : scr_text_value(state, bytes(), tail.bytes());

    // A loop that appends to a text and asks for its length should not count from the start each time. The lengths add
    // up unless the tail could complete a broken character.
    const bool counted = record_ && record_->length != scr_heap_text::not_counted;
    if (counted && joined.heap_text() && !scr_utf8_is_continuation(*tail.bytes().data()))
        joined.heap_text()->length = length() + tail.length();
    return joined;
}

scr_text::Position scr_text::seek(int Position::*coordinate, int target) const
{
    if (record_ && length() == size())
        return {target, target};

    Position at{0, 0};
    if (record_) {
        for (const Position known : {Position{record_->cursor_index, record_->cursor_offset}, {length(), size()}})
            if (std::abs(known.*coordinate - target) < std::abs(at.*coordinate - target))
                at = known;
    }
    while (at.*coordinate > target)
        at = {at.index - 1, at.offset - scr_utf8_decode_before(bytes().data(), bytes().data() + at.offset).size};
    while (at.*coordinate < target)
        at = {at.index + 1, next_offset(at.offset)};

    if (record_) {
        record_->cursor_index = at.index;
        record_->cursor_offset = at.offset;
    }
    return at;
}

int scr_text::offset_of(int index) const
{
    return seek(&Position::index, index).offset;
}

int scr_text::index_of(int offset) const
{
    return seek(&Position::offset, offset).index;
}

char16_t scr_text::char_at(int index) const
{
    if (index < 0 || index >= length())
        return 0;
    return scr_utf8_decode(bytes().data() + offset_of(index)).character;
}

std::string_view scr_text::slice(int first, int end) const
{
    const int start = offset_of(first);
    return bytes().substr(start, offset_of(end) - start);
}

scr_text_buffer::scr_text_buffer(scr_state *state) : state_(state), bytes_(state->memory) {}

const char *scr_text_buffer::c_str()
{
    bytes_.push('\0');
    bytes_.pop();
    return bytes_.begin();
}

void scr_text_buffer::append_repeated(std::string_view text, int count)
{
    if (text.empty() || count <= 0)
        return;
    for (char *out = bytes_.extend(std::uint64_t{text.size()} * count); out != bytes_.end();)
        out = std::copy(text.begin(), text.end(), out);
}

void scr_text_buffer::append_quoted(std::string_view text, std::string_view also_escaped)
{
    append('"');
    scr_for_each_char(text, [&](char16_t c) {
        const auto ascii = static_cast<char>(c);
        if (c >= ' ' && c < 0x80) {
            if (c == '"' || c == '\\' || also_escaped.find(ascii) != std::string_view::npos)
                append('\\');
            append(ascii);
        } else if (c >= '\b' && c <= '\r' && c != '\v') {
            append('\\');
            append(scr_escape_letters[scr_escaped_controls.find(ascii)]);
        } else {
            append("\\u");
            for (const int shift : {12, 8, 4, 0})
                append(kx::upper_hex_digits[c >> shift & 0xF]);
        }
    });
    append('"');
}

void scr_text_buffer::push() const
{
    scr_push_value(state_, scr_text_value(state_, view()));
}
