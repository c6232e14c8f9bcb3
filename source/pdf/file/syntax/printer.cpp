// Writing objects and tokens in PDF syntax.
#include "pdf/file/syntax/printer.h"

#include "kelvo/format.h"
#include "pdf/file/objects.h"
#include "pdf/file/syntax/characters.h"
#include "pdf/file/syntax/lexer.h"
#include "runtime/buffer.h"
#include "support/ascii.h"
#include "support/function_ref.h"

#include <charconv>

using pdf::Encryption;

namespace {

using Sink = kx::FunctionRef<void(std::string_view)>;

// Applies to arrays in the loose form only. The length is checked before an item is printed, and
// items are not split, so a line can run past 60 characters.
constexpr size_t wrap_column = 60;

/// How many more characters than bytes the literal form of a string takes.
size_t literal_overhead(std::string_view bytes)
{
    // The two parentheses are not counted. An escape letter makes two characters of a byte and an
    // octal escape makes four, so one of each among plain letters gives 1 + 3 = 4.
    size_t extra = 0;
    for (const uint8_t byte : kx::as_bytes(bytes))
        extra += pdf::escape_letter(byte) ? 1 : pdf::is_printable(byte) ? 0 : 3;
    return extra;
}

/// Hands its text to a sink in pieces, and allocates nothing unless it encrypts.
class pdf_obj_printer {
public:
    pdf_obj_printer(kx_context *ctx, Sink sink, bool tight, Encryption encryption)
        : ctx_{ctx}, sink_{sink}, tight_{tight}, encryption_{encryption}
    {
    }

    void print(pdf_obj *obj);
    void print_name(std::string_view text);
    // The plain length is the one before encryption, which can differ from the size of the bytes
    // given.
    void print_string(std::string_view bytes, size_t plain_length);
    void print_literal_string(std::string_view bytes, bool keep_printable);

    /// Returns the length of the whole text.
    size_t finish()
    {
        // Up to 512 characters are still held in the piece, and the sink never gets them unless
        // this runs after the last print.
        flush();
        return length_;
    }

private:
    // The sink has to use or copy the text before it returns, because the next characters
    // overwrite the piece.
    void flush() { sink_({piece_, std::exchange(piece_length_, 0)}); }

    void put(char c)
    {
        if (piece_length_ == sizeof piece_)
            flush();
        piece_[piece_length_++] = last_ = c;
        ++length_;
    }

    void put(std::string_view text)
    {
        for (const char c : text)
            put(c);
    }

    void put_hex(uint8_t byte)
    {
        put(kx::upper_hex_digits[byte >> 4]);
        put(kx::upper_hex_digits[byte & 15]);
    }

    void new_line()
    {
        put('\n');
        // Taken after the line feed but before the indentation, so the indentation counts towards
        // wrap_column.
        line_start_ = length_;
        for (int level = 0; level < indent_; ++level)
            put("  ");
    }

    void print_word(std::string_view word);
    void print_integer(int64_t value);
    void print_real(float value);
    void print_hex_string(std::string_view bytes);
    void print_encrypted_string(std::string_view bytes);
    void print_array(const pdf_obj_array &array);
    void print_dict(const pdf_obj_dict &dict);
    void print_spaced_entry(const pdf_dict_entry &entry);

    kx_context *ctx_;
    Sink sink_;
    bool tight_;
    Encryption encryption_;
    int indent_ = 0;
    // Starts as a space, which is not a regular byte, so that the first word gets no separator.
    char last_ = ' ';
    size_t length_ = 0;
    size_t line_start_ = 0;
    size_t piece_length_ = 0;
    char piece_[512];
};

/// A token without delimiters of its own, which would merge with another before it.
void pdf_obj_printer::print_word(std::string_view word)
{
    // Only a regular byte can run into the word: 1 and 2 become "1 2", while a 1 after a bracket
    // stays "[1". The tight form relies on this for all its separators between words.
    if (pdf_is_regular_byte(static_cast<uint8_t>(last_)))
        put(' ');
    put(word);
}

void pdf_obj_printer::print_integer(int64_t value)
{
    // The lowest int64_t is the longest value and takes 20 characters, so to_chars has room. It
    // writes no terminator; the view ends at the pointer it returns.
    char digits[24];
    print_word({digits, std::to_chars(digits, std::end(digits), value).ptr});
}

void pdf_obj_printer::print_real(float value)
{
    char digits[64];
    print_word({digits, kx_snprintf(digits, sizeof digits, "%g", double{value})});
}

void pdf_obj_printer::print_name(std::string_view text)
{
    put('/');
    // A slash is not a regular byte, so print_word would add no space after it. In the loose form,
    // arrays and dictionaries put in white space of their own.
    if (text.empty() && tight_)
        put(' '); // Or a word after it would become its text.
    for (const uint8_t byte : kx::as_bytes(text)) {
        // The number sign starts an escape, so it has to be escaped itself: the name A#B is
        // written /A#23B.
        if (pdf_is_regular_byte(byte) && pdf::is_printable(byte) && byte != '#') {
            put(static_cast<char>(byte));
        } else {
            put('#');
            put_hex(byte);
        }
    }
}

void pdf_obj_printer::print_literal_string(std::string_view bytes, bool keep_printable)
{
    put('(');
    for (const uint8_t byte : kx::as_bytes(bytes)) {
        if (const char letter = pdf::escape_letter(byte)) {
            put('\\');
            put(letter);
        } else if (keep_printable && !pdf::is_printable(byte)) {
            put('\\');
            // There are always three digits, so that a digit after the escape cannot be read as
            // part of it: byte 1 and then the character 1 give \0011, and byte 233 gives \351.
            for (const int shift : {6, 3, 0})
                put(static_cast<char>('0' + (byte >> shift & 7)));
        } else {
            put(static_cast<char>(byte));
        }
    }
    put(')');
}

void pdf_obj_printer::print_string(std::string_view bytes, size_t plain_length)
{
    // The literal form is kept while its overhead is below twice the plain length. Of 4 bytes, 2
    // octal escapes cost 6, and 6 / 2 < 4 keeps it; 3 cost 9, and 9 / 2 = 4 selects hex. An empty
    // string comes out as <>.
    if (literal_overhead(bytes) / 2 < plain_length)
        print_literal_string(bytes, true);
    else
        print_hex_string(bytes);
}

void pdf_obj_printer::print_hex_string(std::string_view bytes)
{
    put('<');
    for (const uint8_t byte : kx::as_bytes(bytes))
        put_hex(byte);
    put('>');
}

void pdf_obj_printer::print_encrypted_string(std::string_view bytes)
{
    const auto [crypt, num, gen] = encryption_;
    const kx::Ref encrypted{ctx_, kx_new_buffer(ctx_, pdf_encrypted_len(ctx_, crypt, num, gen, bytes.size()))};
    const auto collect = [](kx_context *ctx, void *buffer, const unsigned char *data, size_t length) {
        kx_append_data(ctx, static_cast<kx_buffer *>(buffer), data, length);
    };
    // The output is gathered whole before any of it is printed, since print_string has to look at
    // all the bytes to choose a form.
    pdf_encrypt_data(ctx_, crypt, num, gen, collect, encrypted.get(), kx::as_bytes(bytes).data(), bytes.size());
    print_string(kx::text_of(encrypted.get()), bytes.size());
}

void pdf_obj_printer::print_array(const pdf_obj_array &array)
{
    put('[');
    ++indent_;
    for (pdf_obj *item : array.items) {
        // After a line break the indentation stands in for the space. In the tight form only
        // print_word separates items, so [1 2/A(x)] has a single space.
        if (!tight_ && length_ - line_start_ > wrap_column)
            new_line();
        else if (!tight_)
            put(' ');
        print(item);
    }
    --indent_;
    put(tight_ ? "]" : " ]");
}

void pdf_obj_printer::print_spaced_entry(const pdf_dict_entry &entry)
{
    const kx::ScopedValue entry_indent{indent_, indent_ + 1};
    new_line();
    print(entry.key);
    put(' ');
    // Wrapped lines of the array then stand deeper than its key. The extra level goes when
    // entry_indent puts the old count back.
    if (pdf::as<pdf_obj_array>(entry.value))
        ++indent_;
    print(entry.value);
}

void pdf_obj_printer::print_dict(const pdf_obj_dict &dict)
{
    put("<<");
    for (const pdf_dict_entry &entry : dict.entries) {
        // A key starts with a slash and needs no space before it. The key A with the value 1 gives
        // <</A 1>>, where the space comes from print_word.
        if (tight_) {
            print(entry.key);
            print(entry.value);
        } else {
            print_spaced_entry(entry);
        }
    }
    if (!tight_)
        new_line();
    put(">>");
}

void pdf_obj_printer::print(pdf_obj *obj)
{
    if (pdf::is_direct_name(obj)) {
        print_name(pdf::name_text(obj));
    } else if (pdf::is_constant(obj)) {
        print_word(obj == PDF_OBJ_NULL ? "null" : obj == PDF_OBJ_TRUE ? "true" : "false");
    } else if (auto *integer = pdf::as<pdf_obj_int>(obj)) {
        print_integer(integer->value);
    } else if (auto *real = pdf::as<pdf_obj_real>(obj)) {
        print_real(real->value);
    } else if (auto *ref = pdf::as<pdf_obj_ref>(obj)) {
        // A reference is written as such and not followed, so objects that refer to each other
        // cannot make the printing endless.
        print_integer(ref->num);
        print_integer(ref->gen);
        print_word("R");
    } else if (auto *string = pdf::as<pdf_obj_string>(obj)) {
        // Tested before the encryption, so such a string is written in the clear even when a crypt
        // is given. Its length in the text depends only on its byte count: two digits for each,
        // plus two.
        if (string->flags & PDF_OBJ_DIGEST)
            print_hex_string(string->text());
        else if (encryption_.crypt)
            print_encrypted_string(string->text());
        else
            print_string(string->text(), string->length);
    } else if (auto *array = pdf::as<pdf_obj_array>(obj)) {
        print_array(*array);
    } else if (auto *dict = pdf::as<pdf_obj_dict>(obj)) {
        print_dict(*dict);
    } else {
        put("<unknown object>");
    }
}

size_t print_to_sink(kx_context *ctx, Sink sink, pdf_obj *obj, bool tight, Encryption encryption)
{
    pdf_obj_printer printer{ctx, sink, tight, encryption};
    printer.print(obj);
    return printer.finish();
}

void print_to_buffer(kx_context *ctx, kx_buffer *buffer, auto print)
{
    const auto append = [=](std::string_view piece) { kx::append(ctx, buffer, piece); };
    pdf_obj_printer printer{ctx, append, true, {}};
    print(printer);
    printer.finish();
}

std::string_view delimiter_text(pdf_token token)
{
    constexpr std::string_view texts[] = {"[", "]", "<<", ">>", "{", "}"};
    // Relies on the six delimiter tokens having consecutive values in this order, and on the
    // caller having checked the range.
    return texts[token - PDF_TOKEN_OPEN_ARRAY];
}

} // namespace

size_t pdf_sprint_encrypted_obj(kx_context *ctx, char *buf, size_t capacity, pdf_obj *obj, int tight, pdf_crypt *crypt,
                                int num, int gen)
{
    std::span room{buf, buf ? capacity : 0};
    // Copies what fits and drops the rest while the printer goes on counting, so the result is the
    // length of the whole text. With no buffer, the call only measures.
    const auto store = [&](std::string_view piece) { room = room.subspan(piece.copy(room.data(), room.size())); };
    const size_t length = print_to_sink(ctx, store, obj, tight, {crypt, num, gen});
    if (!room.empty())
        room.front() = '\0';
    return length;
}

size_t pdf_sprint_obj(kx_context *ctx, char *buf, size_t capacity, pdf_obj *obj, int tight)
{
    return pdf_sprint_encrypted_obj(ctx, buf, capacity, obj, tight, nullptr, 0, 0);
}

size_t pdf_print_encrypted_obj(kx_context *ctx, kx_output *out, pdf_obj *obj, int tight, pdf_crypt *crypt, int num,
                               int gen)
{
    const auto write = [=](std::string_view piece) { kx_write_data(ctx, out, piece.data(), piece.size()); };
    return print_to_sink(ctx, write, obj, tight, {crypt, num, gen});
}

size_t pdf_print_obj(kx_context *ctx, kx_output *out, pdf_obj *obj, int tight)
{
    return pdf_print_encrypted_obj(ctx, out, obj, tight, nullptr, 0, 0);
}

void pdf_debug_obj(kx_context *ctx, pdf_obj *obj)
{
    pdf_print_obj(ctx, kx_stdout(ctx), obj, 0);
    kx_write_byte(ctx, kx_stdout(ctx), '\n');
}

void pdf::append_name(kx_context *ctx, kx_buffer *buffer, std::string_view text)
{
    print_to_buffer(ctx, buffer, [=](pdf_obj_printer &printer) { printer.print_name(text); });
}

void pdf::append_hex_data(kx_context *ctx, kx_buffer *buffer, kx::Bytes data)
{
    constexpr size_t bytes_per_line = 32;
    // Two digits a byte, a line feed after each full 32 bytes, and the end mark. For 33 bytes this
    // is 33 + 33 + 1 + 1 = 68, and the code below has to write exactly that many.
    const size_t size = kx::size_sum(ctx, data.size(), data.size(), data.size() / bytes_per_line, 1);
    uint8_t *next = kx::extend(ctx, buffer, size).data();
    for (size_t i = 0; i < data.size(); ++i) {
        *next++ = kx::lower_hex_digits[data[i] >> 4];
        *next++ = kx::lower_hex_digits[data[i] & 15];
        if ((i + 1) % bytes_per_line == 0)
            *next++ = '\n';
    }
    *next = '>';
}

void pdf::append_obj(kx_context *ctx, kx_buffer *buffer, pdf_obj *obj, bool tight, Encryption encryption)
{
    // The printer does not see what the buffer already ends with, so a caller that appends a
    // number or another word after a regular byte must put the separator in first.
    print_to_sink(
        ctx, [=](std::string_view piece) { kx::append(ctx, buffer, piece); }, obj, tight, encryption);
}

void pdf_append_token(kx_context *ctx, kx_buffer *buffer, pdf_token token, pdf_lexbuf *buf)
{
    // This is a view into the lexer buffer, so the call has to come before the next token is read
    // into it.
    const std::string_view text = pdf::token_text(*buf);
    if (token >= PDF_TOKEN_OPEN_ARRAY && token <= PDF_TOKEN_CLOSE_BRACE)
        kx::append(ctx, buffer, delimiter_text(token));
    else if (token == PDF_TOKEN_NAME)
        pdf::append_name(ctx, buffer, text);
    else if (token == PDF_TOKEN_INT)
        kx_append_printf(ctx, buffer, "%ld", buf->i);
    else if (token == PDF_TOKEN_REAL)
        kx_append_printf(ctx, buffer, "%g", double{buf->f});
    else if (token == PDF_TOKEN_STRING)
        print_to_buffer(ctx, buffer, [=](pdf_obj_printer &printer) { printer.print_literal_string(text, false); });
    else
        kx::append(ctx, buffer, text);
}
