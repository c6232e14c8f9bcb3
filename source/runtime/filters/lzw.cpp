// LZWDecode (ISO 32000-1, 7.4.4.2), with the variants of TIFF and GIF.
#include "runtime/filters/filter.h"

namespace {

constexpr int max_code_bits = 12;
constexpr int table_size = 1 << max_code_bits;
constexpr int no_code = -1;

struct LzwOptions {
    int min_bits;
    bool early_change;
    bool reverse_bits;
    bool old_style;
};

class LzwFilter final : public kx::BufferedFilter {
public:
    explicit LzwFilter(LzwOptions options) : options_{options}, clear_code_{1 << (options.min_bits - 1)}
    {
        // The single-byte strings are filled in once; `clear` leaves them alone, as new entries
        // start two places after the clear code.
        for (int code = 0; code < clear_code_; ++code)
            table_[code] = {.length = 1, .first = static_cast<uint8_t>(code), .last = static_cast<uint8_t>(code)};
        clear();
    }

    void release(kx_context *ctx) override { kx_stream_align_bits(ctx, chain); }

private:
    /// A string: that of the prefix code, and one more byte.
    struct Entry {
        uint16_t prefix, length;
        uint8_t first, last;
    };
    // `put_string` does not check for room, and `decode` tests the output only between codes, so
    // one step must hold the longest string.
    static_assert(table_size <= largest_step, "no string is longer than the table");

    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        while (!out.satisfied() && !finished_) {
            const int code = read_code(ctx);
            // Input that runs out, even in the middle of a code, ends the data just as the end
            // code does.
            if (code == no_code || code == clear_code_ + 1) {
                finished_ = true;
            } else if (code == clear_code_) {
                // A full table gets here only after `learn` has let one more code pass; the code
                // just read is dropped along with the table.
                clear();
            } else if (next_code_ > table_size) {
                kx_warn(ctx, "missing clear code in lzw decode");
                // A code equal to `next_code_` names the string that `learn` is about to add,
                // which takes a previous string to build.
                clear();
            } else if (code > next_code_ || (code == next_code_ && previous_ == no_code)) {
                kx_warn(ctx, "out of range code encountered in lzw decode");
            } else {
                learn(ctx, code);
                put_string(out, code);
            }
        }
    }

    /// Takes no more bytes than the code needs, so that the chain goes on right after the end code.
    int read_code(kx_context *ctx)
    {
        // With the high bit first and 9-bit codes, the bytes 80 0B (hex) give 16 bits; shifting
        // out the 7 left over yields 256. In reversed order new bytes go above the waiting bits,
        // and codes come off the bottom.
        for (; bit_count_ < code_bits_; bit_count_ += 8) {
            const int byte = kx_stream_read_byte(ctx, chain);
            if (byte == EOF)
                return no_code;
            bits_ = options_.reverse_bits ? bits_ | byte << bit_count_ : bits_ << 8 | byte;
        }
        bit_count_ -= code_bits_;
        const uint32_t code = options_.reverse_bits ? std::exchange(bits_, bits_ >> code_bits_) : bits_ >> bit_count_;
        return static_cast<int>(code & ((1u << code_bits_) - 1));
    }

    void clear()
    {
        // Old entries stay in the table, but `decode` rejects codes above `next_code_`, so they
        // are out of reach until overwritten.
        next_code_ = clear_code_ + 2;
        code_bits_ = options_.min_bits;
        previous_ = no_code;
    }

    /// Adds the previous string followed by the first byte of this one.
    void learn(kx_context *ctx, int code)
    {
        if (next_code_ == table_size) {
            if (!options_.old_style) {
                kx_warn(ctx, "tolerating a single out of range code in lzw decode");
                ++next_code_;
            }
            return;
        }
        if (previous_ != no_code) {
            const Entry &prefix = table_[previous_];
            // After code 65 with 258 next, reading 258 itself adds byte 65 twice: the unknown
            // string must start as the previous one does.
            const uint8_t last = code == next_code_ ? prefix.first : table_[code].first;
            table_[next_code_++] = {static_cast<uint16_t>(previous_), static_cast<uint16_t>(prefix.length + 1),
                                    prefix.first, last};
            // Codes grow from 9 to 10 bits when `next_code_` reaches 511 with early change, and
            // 512 without.
            if (next_code_ + options_.early_change >= 1 << code_bits_ && code_bits_ < max_code_bits)
                ++code_bits_;
        }
        previous_ = code;
    }

    void put_string(kx::FilterOutput &out, int code) const
    {
        uint8_t *const start = out.room().data();
        const size_t length = table_[code].length;
        // The chain of prefixes yields the last byte first, so the string is written backwards
        // from its known length.
        for (uint8_t *at = start + length; at != start;) {
            const Entry entry = table_[code];
            *--at = entry.last;
            code = entry.prefix;
        }
        out.advance(length);
    }

    LzwOptions options_;
    int clear_code_;
    int next_code_, code_bits_, previous_;
    uint32_t bits_ = 0;
    int bit_count_ = 0;
    std::array<Entry, table_size> table_;
};

} // namespace

kx_stream *kx_open_lzwd(kx_context *ctx, kx_stream *chain, int early_change, int min_bits, int reverse_bits,
                        int old_style)
{
    if (min_bits < 1 || min_bits > max_code_bits) {
        kx_warn(ctx, "out of range initial lzw code size");
        min_bits = std::clamp(min_bits, 2, max_code_bits);
    }
    const LzwOptions options{min_bits, early_change != 0, reverse_bits != 0, old_style != 0};
    return kx::open_filter<LzwFilter>(ctx, chain, options);
}
