// ASCIIHexDecode and ASCII85Decode (ISO 32000-1, 7.4.2 and 7.4.3).
#include "support/ascii.h"

#include "runtime/filters/filter.h"

namespace {

/// The next byte that is not white space, or EOF.
int read_significant_byte(kx_context *ctx, kx_stream *chain)
{
    const auto is_white = [](int c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\b' || c == '\0' || c == 0x7F;
    };
    int c;
    do
        c = kx_stream_read_byte(ctx, chain);
    while (is_white(c));
    return c;
}

// The first digit of a pair waits in high_digit_, which carries it over when decode returns
// between the two.
class HexFilter final : public kx::BufferedFilter {
    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        while (!out.satisfied() && !finished_) {
            const int c = read_significant_byte(ctx, chain);
            if (c == EOF)
                return;
            finished_ = c == '>';
            // The end marker counts as a digit 0, which completes an odd last digit: 4A7> gives
            // 0x4A 0x70. With no digit waiting, the 0 just stays in high_digit_, since finished_
            // ends the loop.
            const int digit = finished_ ? 0 : kx::hex_value(c);
            if (digit < 0)
                kx_throw(ctx, KX_ERROR_GENERIC, "bad data in ahxd: '%c'", c);
            if (high_digit_ == none)
                high_digit_ = digit;
            else
                out.put(static_cast<uint8_t>(std::exchange(high_digit_, none) << 4 | digit));
        }
    }

    static constexpr int none = -1;
    int high_digit_ = none;
};

class Ascii85Filter final : public kx::BufferedFilter {
    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        while (!out.satisfied() && !finished_) {
            const int c = read_significant_byte(ctx, chain);
            if (c >= '!' && c <= 'u') {
                word_ = word_ * base + (c - '!');
                if (++digits_ == group_digits)
                    put_word(out, sizeof word_);
            } else if (c == 'z' && digits_ == 0) {
                // Between groups word_ is 0, so this writes four zero bytes. Inside a group a z
                // falls through to the error.
                put_word(out, sizeof word_);
            } else if (c == '~') {
                finish(ctx, out);
            } else if (c == EOF) {
                return;
            } else {
                kx_throw(ctx, KX_ERROR_GENERIC, "bad data in a85d: '%c'", c);
            }
        }
    }

    // Stores four bytes, highest first, but counts `count` of them, so the room must hold four
    // even for a cut group. Leaves word_ and digits_ ready for the next group.
    void put_word(kx::FilterOutput &out, size_t count)
    {
        kx::store_be<uint32_t>(out.room().data(), std::exchange(word_, 0));
        out.advance(count);
        digits_ = 0;
    }

    void finish(kx_context *ctx, kx::FilterOutput &out)
    {
        finished_ = true;
        // One digit has 85 values, too few to tell a byte, so it yields none.
        if (digits_ == 1) {
            kx_warn(ctx, "partial final byte in a85d");
        } else if (digits_ > 1) {
            // The encoder cut the last digits off; rounding up brings back the bytes above them.
            const int bytes = digits_ - 1;
            for (; digits_ < group_digits; ++digits_)
                word_ *= base;
            // For example, /c makes 14 * 85 + 66 = 1256, padded to 771341000, whose top byte is
            // 0x2D. Adding 0x00FFFFFF lifts it to 0x2E, the byte encoded.
            word_ += UINT32_MAX >> 8 * bytes;
            put_word(out, bytes);
        }
        // White space is not skipped here, so a gap between ~ and > brings the warning, as does
        // the end of the data.
        if (kx_stream_read_byte(ctx, chain) != '>')
            kx_warn(ctx, "bad eod marker in a85d");
    }

    static constexpr uint32_t base = 85;
    static constexpr int group_digits = 5;
    uint32_t word_ = 0;
    int digits_ = 0;
};

} // namespace

kx_stream *kx_open_ahxd(kx_context *ctx, kx_stream *chain)
{
    return kx::open_filter<HexFilter>(ctx, chain);
}

kx_stream *kx_open_a85d(kx_context *ctx, kx_stream *chain)
{
    return kx::open_filter<Ascii85Filter>(ctx, chain);
}
