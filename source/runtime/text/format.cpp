/*
 * Turns a printf-like format and its arguments into text that reaches a sink in runs. Formatter
 * walks the format, reads the options of a conversion, takes its argument from a private copy of
 * the list and asks Printer for the text. Printer gathers small pieces in a buffer, which goes to
 * the sink when the next piece does not fit and once more when the walk ends. The public functions
 * differ in their sinks: one emits byte by byte, another fills a bounded buffer and counts the
 * full length, and kx_asprintf uses that count to size its allocation.
 */
#include "runtime/text/format.h"

#include "kelvo/geometry.h"
#include "kelvo/strings.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "support/ascii.h"
#include "support/bytes.h"
#include "support/utf8.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

constexpr int default_precision = 6;

// The size of an integer argument; "l" means 64 bits here, whatever the width of long.
enum class Length { plain, wide, pointer };

/// What stands between "%" and the conversion letter.
struct Options {
    bool plus = false;
    bool zero_pad = false;
    int width = 0;
    int precision = default_precision;
    Length length = Length::plain;
};

/// The text of each kind of value, gathered into few calls of the sink.
class Printer {
public:
    explicit Printer(kx::TextSink sink) : sink_{sink} {}

    void put(char c)
    {
        if (used_ == sizeof pending_)
            flush();
        pending_[used_++] = c;
    }

    // Text that does not fit goes straight to the sink, after the pending bytes so that the order
    // holds. An empty text fits even a full buffer, so the sink never sees one.
    void put(std::string_view text)
    {
        if (text.size() <= sizeof pending_ - used_) {
            used_ += text.copy(pending_ + used_, text.size());
            return;
        }
        flush();
        sink_(text);
    }

    void flush()
    {
        if (used_ != 0)
            sink_({pending_, std::exchange(used_, 0)});
    }

    void rune(char32_t rune)
    {
        char bytes[kx::max_utf8_length];
        put({bytes, static_cast<size_t>(kx::encode_utf8(rune, bytes))});
    }

    void unsigned_number(uint64_t value, int base, Options options, std::string_view sign = "")
    {
        // Base 10 needs the most room: 18446744073709551615 has 20 digits.
        char text[20];
        const std::string_view digits{text, std::to_chars(text, std::end(text), value, base).ptr};
        // Signed, because text wider than the field makes it negative, which repeat ignores. Zeros
        // go between the sign and the digits, spaces before both: -42 in width 5 is "-0042" or "
        // -42".
        const int64_t padding = options.width - static_cast<int64_t>(sign.size() + digits.size());
        repeat(' ', options.zero_pad ? 0 : padding);
        put(sign);
        repeat('0', options.zero_pad ? padding : 0);
        put(digits);
    }

    void signed_number(int64_t value, Options options)
    {
        // Negating the unsigned form gives the right magnitude even for INT64_MIN, whose negative
        // does not fit in int64_t.
        const auto bits = static_cast<uint64_t>(value);
        if (value < 0)
            unsigned_number(0 - bits, 10, options, "-");
        else
            unsigned_number(bits, 10, options, options.plus ? "+" : "");
    }

    /// As printf's "%*.*f" or "%*.*e" in the C locale.
    void real(double value, std::chars_format notation, Options options)
    {
        // No double has a digit other than 0 beyond this many places.
        constexpr int exact_places = 1074;
        // Room for the 309 digits before the point of the largest double, the places after it, and
        // the sign and point.
        char text[DBL_MAX_10_EXP + exact_places + 16];
        // A "*" argument can make the precision negative, which selects the default.
        const int precision = options.precision < 0 ? default_precision : options.precision;
        const int places = std::min(precision, exact_places);
        const std::string_view number{text, std::to_chars(text, std::end(text), value, notation, places).ptr};

        // Places past the limit are made up with zeros, so a huge precision needs no larger
        // buffer. Infinities and NaN get none.
        const int64_t zeros = std::isfinite(value) ? precision - places : 0;
        const int64_t length = std::ssize(number) + zeros;
        // The extra zeros belong before the exponent. Without an "e", find returns npos, and the
        // minimum makes the second part empty.
        const size_t exponent = std::min(number.find('e'), number.size());
        // A positive width pads on the left and a negative one, below, on the right; at most one
        // of the two calls writes something. The width is widened before it is negated, so INT_MIN
        // does not overflow.
        repeat(' ', options.width - length);
        put(number.substr(0, exponent));
        repeat('0', zeros);
        put(number.substr(exponent));
        repeat(' ', -int64_t{options.width} - length);
    }

    /// The fewest digits that read back as the value, without an exponent, which PDF does not allow.
    void shortest(float value)
    {
        // NaN becomes 0 and the infinities become the largest finite floats, so that the output is
        // always a number.
        value = std::isnan(value) ? 0 : std::clamp(value, -FLT_MAX, FLT_MAX);
        if (std::signbit(value))
            put('-');
        if (value == 0)
            return put('0');

        char text[KX_GRISU_DIGITS];
        int exponent;
        const int count = kx_grisu(std::fabs(value), text, &exponent);
        const std::string_view digits{text, text + count};
        // Where the decimal point falls, counted from the first digit. "125" with exponent -1
        // gives 2, hence "12.5"; "5" with exponent -2 gives -1, hence ".05"; "12" with exponent 2
        // gives 4, hence "1200" with no point.
        const int point = count + exponent;
        const int whole = std::clamp(point, 0, count);
        put(digits.substr(0, whole));
        repeat('0', exponent);
        if (whole < count) {
            put('.');
            repeat('0', -point);
            put(digits.substr(whole));
        }
    }

    void shortest(std::initializer_list<float> values)
    {
        for (const float &value : values) {
            // Compares addresses, since a later value may equal the first; the loop takes
            // references for this.
            if (&value != values.begin())
                put(' ');
            shortest(value);
        }
    }

    // Null is written as an empty string. Both delimiters get a backslash, so parentheses need not
    // balance.
    void quoted(const char *text, char open, char close)
    {
        put(open);
        for (const char c : std::string_view{text ? text : ""}) {
            if (c == '\\' || c == open || c == close)
                put('\\');
            escaped(static_cast<signed char>(c));
        }
        put(close);
    }

private:
    void repeat(char c, int64_t count)
    {
        for (; count > 0; --count)
            put(c);
    }

    // The byte is signed, so the octal form of one above 0x7F starts with 6 or 7. Readers drop the ninth bit.
    void escaped(signed char byte)
    {
        constexpr std::string_view controls = "\b\t\n\f\r", letters = "btnfr";
        // Bytes from 0x80 up are negative here and so are escaped along with the controls.
        if (byte >= ' ')
            return put(static_cast<char>(byte));
        put('\\');
        if (const size_t index = controls.find(static_cast<char>(byte)); index != controls.npos)
            return put(letters[index]);
        // For 0xE9, which is -23 as a signed byte, the digits are 7, 5 and 1; without the ninth
        // bit that is octal 351, the byte itself.
        for (const int shift : {6, 3, 0})
            put(static_cast<char>('0' + (byte >> shift & 7)));
    }

    kx::TextSink sink_;
    char pending_[256];
    size_t used_ = 0;
};

/// Walks a format and its arguments.
class Formatter : kx::Pinned {
public:
    Formatter(kx::TextSink sink, const char *format, va_list arguments) : out_{sink}, format_{format}
    {
        // The caller's list stays where it was, and the destructor ends this copy.
        va_copy(arguments_, arguments);
    }

    ~Formatter() { va_end(arguments_); }

    void run()
    {
        while (*format_) {
            if (!accept('%')) {
                out_.put(*format_++);
                continue;
            }
            const Options options = read_options();
            // A format that ends within a conversion prints nothing for it, and the walk must not
            // step over the terminator.
            if (*format_)
                convert(*format_++, options);
        }
        out_.flush();
    }

private:
    // T must be a type as it is after promotion: int for characters, double for floats.
    template <class T>
    T argument()
    {
        return va_arg(arguments_, T);
    }

    // A plain argument is widened by its own signedness, so a negative int stays negative.
    template <class Plain, class Wide, class PointerSized>
    Wide integer_argument(Length length)
    {
        if (length == Length::plain)
            return argument<Plain>();
        return length == Length::wide ? argument<Wide>() : argument<PointerSized>();
    }

    // Steps over c only if it is next; as c is never NUL, this cannot pass the end of the format.
    bool accept(char c)
    {
        const bool found = *format_ == c;
        format_ += found;
        return found;
    }

    int read_number(int fallback)
    {
        if (accept('*'))
            return argument<int>();
        if (!kx::is_digit(*format_))
            return fallback;
        int number = 0;
        // Saturates at each digit, so an overlong number ends at INT_MAX instead of overflowing.
        while (kx::is_digit(*format_))
            number = kx::saturate<int>(int64_t{number} * 10 + (*format_++ - '0'));
        return number;
    }

    Options read_options()
    {
        Options options;
        bool space = false;
        for (; *format_ == '+' || *format_ == ' ' || *format_ == '0'; ++format_) {
            options.plus |= *format_ == '+';
            space |= *format_ == ' ';
            // A space anywhere among the flags cancels zero padding: "%0 5d" and "% 05d" both pad
            // with spaces.
            options.zero_pad = (options.zero_pad || *format_ == '0') && !space;
        }
        options.width = read_number(0);
        // A point without a number keeps the default precision.
        if (accept('.'))
            options.precision = read_number(default_precision);
        if (accept('l'))
            options.length = Length::wide;
        else if (accept('z') || accept('t'))
            options.length = Length::pointer;
        return options;
    }

    void convert(char letter, Options options)
    {
        switch (letter) {
        case '%':
            return out_.put('%');
        case 'c':
            return out_.put(static_cast<char>(argument<int>()));
        case 'C':
            return out_.rune(static_cast<char32_t>(argument<int>()));
        case 's': {
            const char *text = argument<const char *>();
            return out_.put(text ? text : "(null)");
        }
        case 'q':
            return out_.quoted(argument<const char *>(), '"', '"');
        case '(':
            return out_.quoted(argument<const char *>(), '(', ')');
        case 'd':
            return out_.signed_number(integer_argument<int, int64_t, ptrdiff_t>(options.length), options);
        case 'u':
        case 'x':
            return out_.unsigned_number(integer_argument<unsigned, uint64_t, size_t>(options.length),
                                        letter == 'x' ? 16 : 10, options);
        case 'p':
            out_.put("0x");
            options.width = 8;
            return out_.unsigned_number(reinterpret_cast<uintptr_t>(argument<void *>()), 16, options);
        case 'e':
            return out_.real(argument<double>(), std::chars_format::scientific, options);
        case 'f':
            return out_.real(argument<double>(), std::chars_format::fixed, options);
        case 'g':
            return out_.shortest(static_cast<float>(argument<double>()));
        case 'M':
        case 'R':
        case 'P':
            return convert_geometry(letter);
        default:
            // An unknown letter is printed after its percent sign, without its options, and takes
            // no argument of its own.
            out_.put('%');
            return out_.put(letter);
        }
    }

    // The arguments are pointers, which are followed unchecked and so must not be null.
    void convert_geometry(char letter)
    {
        if (letter == 'M') {
            const kx_matrix &m = *argument<const kx_matrix *>();
            out_.shortest({m.a, m.b, m.c, m.d, m.e, m.f});
        } else if (letter == 'R') {
            const kx_rect &r = *argument<const kx_rect *>();
            out_.shortest({r.x0, r.y0, r.x1, r.y1});
        } else {
            const kx_point &p = *argument<const kx_point *>();
            out_.shortest({p.x, p.y});
        }
    }

    Printer out_;
    const char *format_;
    va_list arguments_;
};

} // namespace

void kx::format_text(TextSink sink, const char *format, va_list arguments)
{
    Formatter{sink, format, arguments}.run();
}

void kx_format_string(kx_context *ctx, void *user, kx_format_emit_fn *emit, const char *format, va_list args)
{
    const auto emit_bytes = [&](std::string_view text) {
        // One level for a whole run does what kx::call_slot would do for each byte.
        const auto error = kx::attempt(ctx, [&] {
            for (const uint8_t byte : kx::as_bytes(text))
                emit(ctx, user, byte);
        });
        // Raising the error again from the sink ends the walk, so nothing after the failing byte
        // is emitted.
        if (error)
            error.rethrow();
    };
    kx::format_text(emit_bytes, format, args);
}

// Returns the length of the whole text without its terminator, even if the buffer holds less:
// "hello" with size 4 stores "hel" and returns 5. With size 0 the buffer is not touched and may be
// null.
size_t kx_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    const size_t room = size == 0 ? 0 : size - 1;
    size_t length = 0;
    const auto store = [&](std::string_view text) {
        // Once the buffer is full, length keeps growing past room, which must not be subtracted
        // from then.
        if (length < room)
            text.copy(buffer + length, room - length);
        length += text.size();
    };
    kx::format_text(store, format, args);
    if (size != 0)
        buffer[std::min(length, room)] = '\0';
    return length;
}

size_t kx_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = kx_vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}

// Formats twice, to measure and then to write, so the arguments must stay unchanged in between.
// The caller owns the result, which comes from kx_malloc.
char *kx_asprintf(kx_context *ctx, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t size = kx_vsnprintf(nullptr, 0, format, args) + 1;
    va_end(args);

    auto *text = static_cast<char *>(kx_malloc(ctx, size));
    va_start(args, format);
    kx_vsnprintf(text, size, format, args);
    va_end(args);
    return text;
}
