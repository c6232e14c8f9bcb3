// The MQ arithmetic decoder (T.88, annex E).
#pragma once

#include "support/bytes.h"

#include <array>

namespace kx::jbig2 {

/// A row of T.88 table E.1 in the upper bits, and the more probable symbol in the lowest. Zero is the initial state.
using MqContext = uint8_t;

struct MqState {
    uint16_t qe;
    MqContext after_mps;
    MqContext after_lps;
};

inline constexpr auto mq_states = [] {
    constexpr struct {
        uint16_t qe;
        uint8_t nmps, nlps, switches;
    } table[] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
        {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
        {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
        {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
        {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
        {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
        {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
        {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    };
    std::array<MqState, 2 * std::size(table)> states{};
    for (size_t i = 0; i < states.size(); ++i) {
        const auto &row = table[i / 2];
        states[i] = {row.qe, MqContext(row.nmps * 2 + i % 2), MqContext(row.nlps * 2 + (i % 2 ^ row.switches))};
    }
    return states;
}();

} // namespace kx::jbig2

/// Small enough to copy into a loop's registers. Past the end of its data it goes on with filler bits.
class Jbig2MqDecoder {
public:
    explicit Jbig2MqDecoder(kx::Bytes data) : next_{data.data()}, end_{data.data() + data.size()}
    {
        last_byte_ = take_byte();
        code_ = last_byte_ << 16;
        feed_byte();
        code_ <<= 7;
        bits_left_ -= 7;
    }

    unsigned decode(kx::jbig2::MqContext &context)
    {
        const kx::jbig2::MqState state = kx::jbig2::mq_states[context];
        const unsigned probable = context & 1;
        interval_ -= state.qe;
        bool improbable = interval_ < state.qe;
        if (code_ >> 16 >= state.qe) [[likely]] {
            code_ -= uint32_t{state.qe} << 16;
            if (interval_ & half) [[likely]]
                return probable;
        } else {
            improbable = !improbable;
            interval_ = state.qe;
        }
        context = improbable ? state.after_lps : state.after_mps;
        renormalise();
        return probable ^ improbable;
    }

    /// Whether it has run so far past its data, or past a marker, that nothing real can follow.
    bool exhausted() const { return filler_bytes_ > most_filler_bytes; }

    /// Whether the data has run out, without a marker, so long ago that what follows is made up. At a marker the
    /// decoder goes on with the bits that a coder may have left out there, which can make up much of a bitmap.
    bool ran_out() const { return missing_bytes_ > most_filler_bytes; }

    /// Whether it has read past the end of its data, or a marker.
    bool past_end() const { return filler_bytes_ > 0; }

    /// The most bytes of bitmap that `size` bytes of data are taken to describe. Once its contexts have adapted, the
    /// coding can take 0x8000 decisions from a bit; and the data counts twice, for what a coder left out at its end.
    static constexpr uint64_t largest_bitmap_for(uint64_t size)
    {
        constexpr uint64_t decisions_per_byte = 8 * 0x8000;
        return (2 * size + 2 + most_filler_bytes) * decisions_per_byte / 8;
    }

private:
    static constexpr uint32_t half = 0x8000;
    static constexpr uint64_t most_filler_bytes = 256;

    uint32_t take_byte()
    {
        if (next_ != end_)
            return *next_++;
        ++filler_bytes_;
        ++missing_bytes_;
        return 0;
    }

    void feed_byte()
    {
        const bool stuffed = last_byte_ == 0xFF;
        const bool at_marker = stuffed && (next_ == end_ || *next_ > 0x8F);
        if (at_marker)
            ++filler_bytes_;
        else
            last_byte_ = take_byte();
        bits_left_ = stuffed && !at_marker ? 7 : 8;
        code_ += last_byte_ << (16 - bits_left_);
    }

    void renormalise()
    {
        do {
            if (bits_left_ == 0)
                feed_byte();
            interval_ <<= 1;
            code_ <<= 1;
            --bits_left_;
        } while (!(interval_ & half));
    }

    const uint8_t *next_;
    const uint8_t *end_;
    uint32_t code_ = 0;
    uint32_t interval_ = half;
    uint32_t last_byte_ = 0;
    int bits_left_ = 0;
    uint64_t filler_bytes_ = 0;
    uint64_t missing_bytes_ = 0;
};
