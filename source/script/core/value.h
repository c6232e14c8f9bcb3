// Script values, the texts they point at, and the keys that name properties.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

class scr_allocator;
struct scr_object;

// Names a property. A canonical decimal text up to 2^31 - 1 is its own number, so elements need no text at all; any
// other name is numbered when it is interned. The names listed here are interned first, in this order.
enum class scr_key : std::uint32_t {
    length = 0x80000000,
    source,
    global,
    ignore_case,
    multiline,
    last_index,
    prototype,
    constructor,
    to_string,
    value_of,
    arguments,
    callee,
    caller,
    eval,
    input,
    index,
    empty,

    first_name = length,
    none = 0xFFFFFFFF, // no property has this key
};

constexpr int SCR_MAX_ARRAY_INDEX = 2147483639;

constexpr bool scr_is_numeric_key(scr_key key)
{
    return key < scr_key::first_name;
}

constexpr bool scr_is_array_index(scr_key key)
{
    return key <= scr_key{SCR_MAX_ARRAY_INDEX};
}

// `index` must not be negative.
constexpr scr_key scr_index_key(int index)
{
    return static_cast<scr_key>(index);
}

constexpr int scr_key_index(scr_key numeric_key)
{
    return static_cast<int>(numeric_key);
}

// The header of a text on the heap; its own bytes and a NUL follow. The collector frees it unless it is interned.
//
// Appending to a long text does not copy it, or a loop that builds one would take quadratic time: the new record holds
// only the last bytes and points at a prefix. The pieces are joined when the bytes are first asked for, which can
// throw.
struct scr_heap_text {
    static constexpr int not_counted = -1;

    scr_heap_text *next = nullptr;
    scr_heap_text *prefix = nullptr;
    scr_allocator *memory = nullptr; // for joining
    char *joined = nullptr;          // an owned block with all the bytes, once there was a prefix

    int size = 0;                // in bytes, with the prefix
    int length = not_counted;    // in characters
    int cursor_index = 0;        // the character last looked for, so that a loop over the text takes linear time
    int cursor_offset = 0;       // and the byte at which it starts
    scr_key key = scr_key::none; // set once the text has named a property
    unsigned char mark = 0;

    // What follows the prefix; everything when there is none.
    std::string_view last_piece() const
    {
        const char *start = joined ? joined : reinterpret_cast<const char *>(this + 1);
        return {start, static_cast<std::size_t>(prefix ? size - prefix->size : size)};
    }

    std::string_view view()
    {
        if (prefix)
            join();
        return last_piece();
    }

    const char *bytes() { return view().data(); }

private:
    void join();
};

enum scr_value_kind : unsigned char {
    SCR_KIND_SHORT_TEXT,
    SCR_KIND_UNDEFINED,
    SCR_KIND_NULL,
    SCR_KIND_BOOLEAN,
    SCR_KIND_NUMBER,
    SCR_KIND_STATIC_TEXT,
    SCR_KIND_HEAP_TEXT,
    SCR_KIND_OBJECT,
};

// Fifteen bytes of payload and a kind byte. A short text lives in the payload; its kind is 0, so that the kind byte
// terminates a text that fills it.
class scr_value {
public:
    static constexpr std::size_t short_text_capacity = 15;

    scr_value() = default;

    static constexpr scr_value undefined() { return {SCR_KIND_UNDEFINED, 0}; }
    static constexpr scr_value null() { return {SCR_KIND_NULL, 0}; }
    static scr_value boolean(bool value) { return {SCR_KIND_BOOLEAN, value}; }
    static scr_value number(double value) { return {SCR_KIND_NUMBER, std::bit_cast<std::uint64_t>(value)}; }
    static scr_value literal(const char *text) { return {SCR_KIND_STATIC_TEXT, word_of(text)}; }
    static scr_value text(scr_heap_text *text) { return {SCR_KIND_HEAP_TEXT, word_of(text)}; }
    static scr_value object(scr_object *object) { return {SCR_KIND_OBJECT, word_of(object)}; }

    // The two parts together must fit short_text_capacity.
    static scr_value short_text(std::string_view head, std::string_view tail = {})
    {
        scr_value value{SCR_KIND_SHORT_TEXT, 0};
        char *end = std::copy(head.begin(), head.end(), reinterpret_cast<char *>(&value.words_));
        std::copy(tail.begin(), tail.end(), end);
        return value;
    }

    scr_value_kind kind() const { return static_cast<scr_value_kind>(bytes()[short_text_capacity]); }
    bool is_undefined() const { return kind() == SCR_KIND_UNDEFINED; }
    bool is_null() const { return kind() == SCR_KIND_NULL; }
    bool is_nullish() const { return is_undefined() || is_null(); }
    bool is_boolean() const { return kind() == SCR_KIND_BOOLEAN; }
    bool is_number() const { return kind() == SCR_KIND_NUMBER; }
    bool is_object() const { return kind() == SCR_KIND_OBJECT; }
    bool is_text() const
    {
        return kind() == SCR_KIND_SHORT_TEXT || kind() == SCR_KIND_STATIC_TEXT || kind() == SCR_KIND_HEAP_TEXT;
    }

    bool as_boolean() const { return words_[0] != 0; }
    double as_number() const { return std::bit_cast<double>(words_[0]); }
    scr_object *as_object() const { return pointer<scr_object>(); }

    // Null unless the value is a heap text.
    scr_heap_text *heap_text() const { return kind() == SCR_KIND_HEAP_TEXT ? pointer<scr_heap_text>() : nullptr; }

    // A NUL follows the bytes. They may lie inside this value.
    std::string_view as_text() const
    {
        if (scr_heap_text *record = heap_text())
            return record->view();
        return kind() == SCR_KIND_SHORT_TEXT ? bytes() : pointer<const char>();
    }

private:
    constexpr scr_value(scr_value_kind kind, std::uint64_t payload)
        : words_{payload, std::uint64_t{kind} << (std::endian::native == std::endian::little ? 56 : 0)}
    {
    }

    static std::uint64_t word_of(const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

    template <class T>
    T *pointer() const
    {
        return reinterpret_cast<T *>(static_cast<std::uintptr_t>(words_[0]));
    }

    const char *bytes() const { return reinterpret_cast<const char *>(&words_); }

    // A vector, so that a new value is stored in one piece: a copy loads it in one, and would stall on two stores.
    using Words [[gnu::vector_size(16), gnu::aligned(4)]] = std::uint64_t;
    Words words_;
};

static_assert(sizeof(scr_value) == scr_value::short_text_capacity + 1);
static_assert(alignof(scr_value) <= alignof(void *), "the host's allocator promises no more");

// Carries a thrown value to the innermost try record. No script code runs on the way, so nothing can collect it.
struct scr_exception {
    scr_value value;
};
