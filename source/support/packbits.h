// PackBits encoding, which is also PDF's run-length format (ISO 32000-1, 7.4.5) without its end marker.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kx {

/// Takes bytes one at a time, and passes each finished run, with its length byte, to sink(std::span<const uint8_t>).
class PackBitsEncoder {
public:
    static constexpr int longest_run = 128;

    template <class Sink>
    void put(uint8_t byte, Sink &&sink)
    {
        if (count_ == longest_run || (repeating_ && byte != packet_[1]))
            flush(sink);
        if (repeating_) {
            ++count_;
        } else if (count_ >= 2 && byte == packet_[count_] && byte == packet_[count_ - 1]) {
            // Three equal bytes are the fewest that are worth breaking a literal run for.
            count_ -= 2;
            flush(sink);
            packet_[1] = byte;
            count_ = 3;
            repeating_ = true;
        } else {
            packet_[++count_] = byte;
        }
    }

    // Ends the current run.
    template <class Sink>
    void flush(Sink &&sink)
    {
        if (count_ == 0)
            return;
        packet_[0] = static_cast<uint8_t>(repeating_ ? 257 - count_ : count_ - 1);
        sink(std::span<const uint8_t>{packet_}.first(repeating_ ? 2 : count_ + 1));
        count_ = 0;
        repeating_ = false;
    }

private:
    std::array<uint8_t, 1 + longest_run> packet_{};
    int count_ = 0;
    bool repeating_ = false;
};

} // namespace kx
