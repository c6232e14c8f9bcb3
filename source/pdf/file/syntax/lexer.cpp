// The lexer (ISO 32000-1, 7.2 and 7.3). It works on runs of bytes in the stream's window, and only ever peeks at the
// byte that ends a token.
#include "pdf/file/syntax/lexer.h"

#include "kelvo/strings.h"
#include "pdf/file/syntax/characters.h"
#include "runtime/memory.h"
#include "support/ascii.h"
#include "support/bytes.h"

#include <bit>
#include <climits>
#include <optional>

using namespace std::string_view_literals;
using pdf::longest_name;
using pdf::skip_while;

namespace {

/// The digits of a number, gathered while they fit.
struct Decimal {
    static constexpr int most_exact_digits = 15; // So many are exact in a double.
    // 2^63, one more than the greatest int64_t, because it is the magnitude of the least one.
    // Larger values stop here.
    static constexpr uint64_t saturated = uint64_t{INT64_MAX} + 1;

    uint64_t digits = 0;
    int digit_count = 0;
    int point = -1;    // How many digits come before it.
    bool valid = true; // Whether only digits and one point came.

    void add(char c)
    {
        // Characters below '0' wrap round to large values, so one comparison rejects both sides.
        const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
        if (digit < 10) {
            // Once saturated, the value stays so, while digit_count goes on counting and keeps
            // divide_exactly from using it.
            digits = digits <= saturated / 10 ? digits * 10 + digit : saturated;
            ++digit_count;
        } else if (c == '.' && point < 0) {
            // For "12.5" this is 2, with a final digit_count of 3.
            point = digit_count;
        } else {
            // A second point, or a sign after the start, makes the whole token an error.
            valid = false;
        }
    }
};

/// The float nearest to a decimal, when one exactly rounded division can find it.
std::optional<float> divide_exactly(const Decimal &decimal)
{
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Leading zeros count too, which can only send a number to the slower conversion. It also
    // keeps the index into the table at 15 or less.
    if (decimal.digit_count > Decimal::most_exact_digits)
        return std::nullopt;
    const auto digits = static_cast<double>(static_cast<int64_t>(decimal.digits));
    // "12.5" is 125 / 10. Both operands are exact doubles, so this is rounded once. The decimal
    // must have a point, which finish_number ensures.
    const double quotient = digits / powers_of_ten[decimal.digit_count - decimal.point];

    // Rounding twice can go wrong only when the first time lands midway between two floats.
    constexpr uint64_t half_of_float_unit = uint64_t{1} << 28;
    // A double has 52 fraction bits and a float 23, so the cast drops the low 29. Midway means
    // that the highest of those is set and the others are clear.
    if (std::bit_cast<uint64_t>(quotient) % (2 * half_of_float_unit) == half_of_float_unit)
        return std::nullopt;
    return static_cast<float>(quotient);
}

pdf_token classify_word(std::string_view word)
{
    static constexpr std::pair<std::string_view, pdf_token> keywords[] = {
        {"obj", PDF_TOKEN_OBJ},         {"endobj", PDF_TOKEN_ENDOBJ},
        {"true", PDF_TOKEN_TRUE},       {"false", PDF_TOKEN_FALSE},
        {"null", PDF_TOKEN_NULL},       {"xref", PDF_TOKEN_XREF},
        {"stream", PDF_TOKEN_STREAM},   {"endstream", PDF_TOKEN_ENDSTREAM},
        {"trailer", PDF_TOKEN_TRAILER}, {"startxref", PDF_TOKEN_STARTXREF},
    };
    if (word == "R")
        return PDF_TOKEN_R;

    // The operators of content streams are nearly all too short to be one of them.
    if (word.size() >= "obj"sv.size()) {
        for (const auto &[keyword, token] : keywords) {
            if (word == keyword)
                return token;
        }
    }
    // Unknown words are operators for the caller to judge, unless they hold bytes outside
    // printable ASCII.
    return std::ranges::all_of(kx::as_bytes(word), pdf::is_printable) ? PDF_TOKEN_KEYWORD : PDF_TOKEN_ERROR;
}

// Gives the first byte of the next token without consuming it, or EOF. It loops because white
// space and further comments may follow a comment.
int peek_token_start(kx_context *ctx, kx_stream *stream)
{
    for (;;) {
        const int c = skip_while(ctx, stream, [](int byte) { return pdf_is_white_byte(byte); });
        if (c != '%')
            return c;
        skip_while(ctx, stream, [](int byte) { return byte != '\n' && byte != '\r'; });
    }
}

/// Reads one token.
class Lexer {
public:
    Lexer(kx_context *ctx, kx_stream *stream, pdf_lexbuf &buf) : ctx_{ctx}, stream_{stream}, buf_{buf} {}

    pdf_token read_token(bool with_strings)
    {
        const int c = peek_token_start(ctx_, stream_);
        // Tested before the regular bytes, since digits, signs and points are regular as well.
        if (kx::is_digit(c) || c == '-' || c == '.' || c == '+')
            return read_number();
        if (pdf_is_regular_byte(c))
            return classify_word(read_name());
        return c == EOF ? PDF_TOKEN_EOF : read_after_delimiter(with_strings);
    }

private:
    int read() { return kx_stream_read_byte(ctx_, stream_); }
    int peek() { return kx_stream_peek_byte(ctx_, stream_); }
    bool skip(int wanted) { return pdf::skip_byte(ctx_, stream_, wanted); }

    void store(int c)
    {
        // Growing may move scratch, so no pointer into it may be kept across a call of store.
        if (buf_.len == buf_.size)
            pdf_lexbuf_grow(ctx_, &buf_);
        buf_.scratch[buf_.len++] = static_cast<char>(c);
    }

    /// Stores bytes while they are wanted and the token is shorter than `limit`, for which there must be room.
    void store_while(int limit, auto wanted)
    {
        char *out = buf_.scratch + buf_.len;
        char *const out_end = buf_.scratch + limit;
        skip_while(ctx_, stream_, [&](int byte) {
            // Not just equality: a name escape may already have stored past the limit. The refused
            // byte stays in the stream.
            if (out >= out_end || !wanted(byte))
                return false;
            *out++ = static_cast<char>(byte);
            return true;
        });
        buf_.len = static_cast<int>(out - buf_.scratch);
    }

    // The zero is not counted in len, so callers must leave one byte free.
    std::string_view terminate()
    {
        buf_.scratch[buf_.len] = '\0';
        return pdf::token_text(buf_);
    }

    pdf_token read_after_delimiter(bool with_strings)
    {
        // The delimiter is consumed even when it gives an error, so the next call moves on.
        switch (read()) {
        case '/':
            read_name();
            return PDF_TOKEN_NAME;
        case '(':
            return with_strings ? read_literal_string() : PDF_TOKEN_ERROR;
        case '<':
            if (skip('<'))
                return PDF_TOKEN_OPEN_DICT;
            return with_strings ? read_hex_string() : PDF_TOKEN_ERROR;
        case '>':
            return skip('>') ? PDF_TOKEN_CLOSE_DICT : PDF_TOKEN_ERROR;
        case '[':
            return PDF_TOKEN_OPEN_ARRAY;
        case ']':
            return PDF_TOKEN_CLOSE_ARRAY;
        case '{':
            return PDF_TOKEN_OPEN_BRACE;
        case '}':
            return PDF_TOKEN_CLOSE_BRACE;
        default:
            return PDF_TOKEN_ERROR;
        }
    }

    std::string_view read_name()
    {
        // Makes room for the longest name and its terminator before store_while, which does not
        // grow the buffer.
        while (buf_.size <= longest_name)
            pdf_lexbuf_grow(ctx_, &buf_);
        for (buf_.len = 0;;) {
            // One byte over the longest name, so that a name that is too long shows itself instead
            // of being split.
            store_while(longest_name + 1, [](int byte) { return pdf_is_regular_byte(byte) && byte != '#'; });
            if (buf_.len > longest_name)
                kx_throw(ctx_, KX_ERROR_SYNTAX, "name too long");
            if (!skip('#'))
                return terminate();
            read_name_escape();
        }
    }

    /// What is not two digits, and #00, stands for itself.
    void read_name_escape()
    {
        if (!kx::is_hex_digit(peek()))
            return store('#');
        const int high = read();
        const int low = peek();
        // "#42" gives 'B'. For "#4G" and "#00" only the '#' and the first digit are stored here;
        // the next character is still in the stream and read_name takes it as an ordinary byte.
        if (kx::is_hex_digit(low) && (high != '0' || low != '0'))
            return store(kx::hex_value(high) << 4 | kx::hex_value(read()));
        store('#');
        store(high);
    }

    pdf_token read_number()
    {
        // When this gives nothing it has not moved the stream, so the number can be read again
        // from its start.
        if (const std::optional<pdf_token> token = read_number_in_window())
            return *token;
        buf_.len = 0;
        const bool negative = skip('-');
        if (negative) {
            store('-');
            // Repeated minus signs count as one: "--5" is -5.
            skip_while(ctx_, stream_, [](int byte) { return byte == '-'; });
        }
        // Leaves the last byte of the buffer for the terminator.
        store_while(buf_.size - 1, [](int byte) { return pdf_is_regular_byte(byte); });

        std::string_view text = terminate();
        if (negative || text.starts_with('+'))
            text.remove_prefix(1);
        return convert_number(text, negative);
    }

    /// What the general path makes of a number that ends in the stream's window and is well short of filling the
    /// buffer, read in one pass that stores and converts it; nothing for any other number.
    std::optional<pdf_token> read_number_in_window()
    {
        constexpr ptrdiff_t longest_quick = 64;
        // Room is needed for a sign, 64 characters and the terminator.
        if (buf_.size <= longest_quick + 1)
            return std::nullopt;
        // The caller has just peeked at a byte, so the window holds at least one and reading *next
        // is valid.
        const uint8_t *next = stream_->rp;
        const uint8_t *const end = stream_->wp;
        char *out = buf_.scratch;
        const bool negative = *next == '-';
        if (negative) {
            *out++ = '-';
            while (next != end && *next == '-')
                ++next;
        }
        const uint8_t *const stop = next + std::min(end - next, longest_quick);
        // The test of `negative` comes first because skipping minus signs may have reached the end
        // of the window, where *next must not be read.
        const bool skips_plus = !negative && *next == '+';
        if (skips_plus)
            *out++ = static_cast<char>(*next++);
        Decimal decimal;
        for (; next != stop && pdf_is_regular_byte(*next); ++next) {
            *out = static_cast<char>(*next);
            decimal.add(*out++);
        }
        // The number may go on beyond the window or the limit, so only one that was seen to end is
        // accepted.
        if (next == stop)
            return std::nullopt;

        buf_.len = static_cast<int>(out - buf_.scratch);
        // The only point where input is consumed; the byte that ended the number remains.
        stream_->rp = next;
        std::string_view text = terminate();
        if (negative || skips_plus)
            text.remove_prefix(1);
        return finish_number(decimal, text, negative);
    }

    pdf_token convert_number(std::string_view text, bool negative)
    {
        Decimal decimal;
        for (const char c : text)
            decimal.add(c);
        return finish_number(decimal, text, negative);
    }

    pdf_token finish_number(const Decimal &decimal, std::string_view text, bool negative)
    {
        constexpr uint64_t saturated = Decimal::saturated;
        if (!decimal.valid)
            return PDF_TOKEN_ERROR;
        if (decimal.point < 0) {
            // Digits of 2^63 or more give the least int64_t when negative and the greatest when
            // positive. The unsigned subtraction makes the first case possible without signed
            // overflow. A lone sign has no digits and gives 0.
            buf_.i = negative ? static_cast<int64_t>(0 - std::min(decimal.digits, saturated))
                              : kx::saturate<int64_t>(decimal.digits);
            return PDF_TOKEN_INT;
        }
        const std::optional<float> exact = divide_exactly(decimal);
        // The text runs to the terminator in scratch, so its data can be passed as a C string.
        const float magnitude = exact ? *exact : kx_atof(text.data());
        buf_.f = negative ? -magnitude : magnitude;
        return PDF_TOKEN_REAL;
    }

    pdf_token read_literal_string()
    {
        buf_.len = 0;
        for (size_t depth = 1;;) {
            // If this stops because the buffer is full, the next byte is an ordinary one, and the
            // store below grows the buffer before the loop goes on.
            store_while(buf_.size, [](int byte) { return byte != '(' && byte != ')' && byte != '\\'; });
            const int c = read();
            if (c == EOF)
                return PDF_TOKEN_ERROR;
            // Balanced parentheses belong to the string, and only the outermost pair is left out:
            // (a(b)c) gives a(b)c.
            if (c == ')' && --depth == 0)
                return PDF_TOKEN_STRING;
            depth += c == '(';
            if (c == '\\')
                read_string_escape();
            else
                store(c);
        }
    }

    void read_string_escape()
    {
        const int c = read();
        // A backslash before a line end continues the line and stores nothing; CR LF counts as one
        // line end. At EOF nothing is stored either, and the caller's next read reports it.
        if (c == '\r')
            skip('\n');
        else if (is_octal(c))
            store(read_octal(c));
        else if (c != '\n' && c != EOF)
            store(pdf::unescape(c));
    }

    static bool is_octal(int c) { return c >= '0' && c <= '7'; }

    int read_octal(int first)
    {
        int value = first - '0';
        // At most three digits belong to the escape, so \0053 is byte 5 followed by '3'. Values
        // above 255 lose their high bit in store: \501 is 321 and becomes 65.
        for (int more = 2; more > 0 && is_octal(peek()); --more)
            value = value * 8 + (read() - '0');
        return value;
    }

    pdf_token read_hex_string()
    {
        buf_.len = 0;
        bool awaits_low_digit = false;
        for (int c = read(); c != '>'; c = read()) {
            if (c == EOF)
                return PDF_TOKEN_ERROR;
            const int digit = kx::hex_value(c);
            if (digit >= 0) {
                // The high digit was stored already shifted, so a missing last digit counts as 0:
                // <48656> gives the bytes 48 65 60. White space between two digits does not part
                // them.
                if (awaits_low_digit)
                    buf_.scratch[buf_.len - 1] |= static_cast<char>(digit);
                else
                    store(digit << 4);
                awaits_low_digit = !awaits_low_digit;
            } else if (!pdf_is_white_byte(c)) {
                kx_warn(ctx_, "ignoring invalid character in hex string");
            }
        }
        return PDF_TOKEN_STRING;
    }

    kx_context *ctx_;
    kx_stream *stream_;
    pdf_lexbuf &buf_;
};

} // namespace

void pdf_lexbuf_init(kx_context *, pdf_lexbuf *buf, int size)
{
    // Equal sizes mean that scratch is still the room inside the record; growing and freeing both
    // rely on this.
    buf->size = buf->base_size = size;
    buf->len = 0;
    // Not buf->buffer: in a pdf_lexbuf_large the room goes on beyond that member.
    buf->scratch = reinterpret_cast<char *>(buf) + offsetof(pdf_lexbuf, buffer);
}

void pdf_lexbuf_fin(kx_context *ctx, pdf_lexbuf *buf)
{
    // Only a grown buffer is on the heap.
    if (buf && buf->size != buf->base_size)
        kx_free(ctx, buf->scratch);
}

// Doubles the room and gives the distance that scratch moved, by which a caller can shift pointers
// it has into the old buffer.
ptrdiff_t pdf_lexbuf_grow(kx_context *ctx, pdf_lexbuf *buf)
{
    if (buf->size > INT_MAX / 2)
        kx::throw_size_overflow(ctx);
    // Taken as a number now, because the old pointer may no longer be used once the array is
    // resized.
    const auto old_address = reinterpret_cast<uintptr_t>(buf->scratch);
    const bool is_inline = buf->size == buf->base_size;
    // The room inside the record is not a heap block, so the first growth allocates a new one and
    // copies the bytes itself.
    void *grown = kx_resize_array(ctx, is_inline ? nullptr : buf->scratch, buf->size, 2);
    if (is_inline)
        kx::copy_bytes(grown, buf->scratch, buf->size);
    buf->scratch = static_cast<char *>(grown);
    buf->size *= 2;
    return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(grown) - old_address);
}

pdf_token pdf_lex(kx_context *ctx, kx_stream *stream, pdf_lexbuf *buf)
{
    return Lexer{ctx, stream, *buf}.read_token(true);
}

// The start of a string gives an error token here, while << is still recognised.
pdf_token pdf_lex_no_string(kx_context *ctx, kx_stream *stream, pdf_lexbuf *buf)
{
    return Lexer{ctx, stream, *buf}.read_token(false);
}

void pdf::skip_white_and_comments(kx_context *ctx, kx_stream *stream)
{
    // The byte that it peeks at stays in the stream for the caller.
    peek_token_start(ctx, stream);
}
